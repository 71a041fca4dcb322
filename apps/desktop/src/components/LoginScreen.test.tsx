import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { LoginScreen } from "./LoginScreen";

function renderLogin(overrides: Partial<Parameters<typeof LoginScreen>[0]> = {}) {
  const props = {
    onSubmit: vi.fn(async () => {}),
    onSignUp: vi.fn(async () => {}),
    onOAuth: vi.fn(async () => {}),
    onForgotPassword: vi.fn(async () => {}),
    ...overrides,
  };
  render(<LoginScreen {...props} />);
  return { props, user: userEvent.setup({ delay: null }) };
}

async function fillSignUp(
  user: ReturnType<typeof userEvent.setup>,
  fields: { name: string; phone: string; password: string },
) {
  await user.click(screen.getByRole("button", { name: "Create an account" }));
  await user.type(screen.getByLabelText("Name"), fields.name);
  await user.type(screen.getByLabelText("Mobile number"), fields.phone);
  await user.type(screen.getByLabelText("Email"), "ada@example.com");
  await user.type(screen.getByLabelText("Password"), fields.password);
  await user.click(screen.getByRole("checkbox"));
  await user.click(screen.getByRole("button", { name: "Create account" }));
}

// Typing through user-event is slow on a loaded machine; the checks themselves do not wait.
vi.setConfig({ testTimeout: 60_000 });

describe("LoginScreen", () => {
  it("starts with the brand mark at medium size, then the product's name and the label Desktop", () => {
    renderLogin();
    const mark = screen.getByRole("img", { name: "Kestrovale" });
    expect(mark).toHaveAttribute("width", "36");
    expect(mark).toHaveAttribute("height", "36");
    const main = screen.getByRole("main");
    const firstTexts = [...main.querySelectorAll("img, span")].slice(0, 3);
    expect(firstTexts.map((element) => element.getAttribute("alt") ?? element.textContent)).toEqual([
      "Kestrovale",
      "Kestrovale",
      "Desktop",
    ]);
    expect(firstTexts[0]).toBe(mark);
  });

  it("offers the 245 countries with the Netherlands chosen and its example number", async () => {
    const { user } = renderLogin();
    await user.click(screen.getByRole("button", { name: "Create an account" }));
    const country = screen.getByLabelText<HTMLSelectElement>("Country");
    const options = [...country.options];
    expect(options).toHaveLength(245);
    expect(options.slice(0, 6).map((o) => o.textContent)).toEqual([
      "Netherlands",
      "Türkiye",
      "United States",
      "United Kingdom",
      "Afghanistan",
      "Åland Islands",
    ]);
    expect(country.value).toBe("NL");
    expect(screen.getByLabelText("Mobile number")).toHaveAttribute("placeholder", "+31612345678");
    await user.selectOptions(country, "TA");
    expect(screen.getByLabelText("Mobile number")).toHaveAttribute("placeholder", "+2908999");
    expect(screen.getByLabelText<HTMLSelectElement>("App language").options[1]).toHaveTextContent("Türkçe · Turkish");
  });

  it("registers with the normalised number and the trimmed name", async () => {
    const { props, user } = renderLogin();
    await fillSignUp(user, { name: "  Ada  ", phone: " (+31) 6-1234.5678 ", password: "Abcdef1!" });
    expect(props.onSignUp).toHaveBeenCalledWith({
      email: "ada@example.com",
      password: "Abcdef1!",
      name: "Ada",
      phoneNumber: "+31612345678",
      countryCode: "NL",
      language: "en",
      termsAccepted: true,
    });
  });

  it.each([
    ["   ", "+31612345678", "Abcdefg1", "Name is required"],
    ["Ada", "+31612345678", "Abcdefg1", "Password must contain a special character"],
    ["Ada", "+31612345678", "Ab1!", "Password must be at least 8 characters"],
  ])("refuses name %j, number %s, password %s", async (name, phone, password, error) => {
    const { props, user } = renderLogin();
    await fillSignUp(user, { name, phone, password });
    expect(screen.getByRole("alert")).toHaveTextContent(error);
    expect(props.onSignUp).not.toHaveBeenCalled();
  });

  it("disables the form while signing in and shows the failure", async () => {
    let fail: (reason: unknown) => void = () => {};
    const { user } = renderLogin({ onSubmit: () => new Promise((_, reject) => (fail = reject)) });
    await user.type(screen.getByLabelText("Email"), "ada@example.com");
    await user.type(screen.getByLabelText("Password"), "pw");
    await user.click(screen.getByRole("button", { name: "Sign in" }));
    expect(screen.getByRole("button", { name: "Signing in…" })).toBeDisabled();
    expect(screen.getByLabelText("Email")).toBeDisabled();
    expect(screen.getByRole("button", { name: "Create an account" })).toBeDisabled();
    fail("not an error object");
    expect(await screen.findByRole("alert")).toHaveTextContent("Sign-in failed");
    expect(screen.getByLabelText("Email")).toBeEnabled();
  });

  it("shows the provider's name when a native OAuth completion fails with a text", async () => {
    const { user } = renderLogin({ onOAuth: () => Promise.reject("OAuth flow not completed") });
    await user.click(screen.getByRole("button", { name: "Continue with GitHub" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("github sign-in failed");
  });

  it("sends a reset link for the form's e-mail", async () => {
    const { props, user } = renderLogin();
    await user.type(screen.getByLabelText("Email"), "ada@example.com");
    await user.click(screen.getByRole("button", { name: "Forgot password?" }));
    const dialog = screen.getByRole("dialog", { name: "Reset your password" });
    expect(within(dialog).getByLabelText("Email")).toHaveValue("ada@example.com");
    await user.click(within(dialog).getByRole("button", { name: "Send reset link" }));
    expect(props.onForgotPassword).toHaveBeenCalledWith("ada@example.com");
    // The confirmation replaces "Sending…" once the request settles, after the click returns.
    await waitFor(() =>
      expect(dialog).toHaveTextContent("If an account exists for ada@example.com, a reset link is on its way."),
    );
    await user.click(within(dialog).getByRole("button", { name: "Done" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
