import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useAuthStore } from "../stores/auth-store";
import { VerifyEmailScreen } from "./VerifyEmailScreen";

const refusal = (status: number, message: string) =>
  new Response(JSON.stringify({ success: false, error: { message } }), { status });

beforeEach(() => {
  useAuthStore.getState().setSession({
    accessToken: "at",
    user: {
      id: "u1",
      email: "ada@example.com",
      name: "Ada",
      role: "user",
      plan: "Free",
      planCode: "free",
      emailVerified: false,
    },
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  useAuthStore.getState().reset();
});

// Typing through user-event is slow on a loaded machine; the checks themselves do not wait.
vi.setConfig({ testTimeout: 60_000 });

describe("VerifyEmailScreen", () => {
  it("spreads a pasted code over the boxes and maps a refused code", async () => {
    const fetch = vi.fn(async () => refusal(400, "Invalid or expired code"));
    vi.stubGlobal("fetch", fetch);
    const user = userEvent.setup({ delay: null });
    render(<VerifyEmailScreen onVerified={vi.fn()} />);
    expect(screen.getByText("ada@example.com")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Verify" })).toBeDisabled();

    await user.click(screen.getByLabelText("Digit 3"));
    await user.paste("12 34 56 78");
    expect([1, 2, 3, 4, 5, 6].map((n) => (screen.getByLabelText(`Digit ${n}`) as HTMLInputElement).value)).toEqual([
      "1",
      "2",
      "3",
      "4",
      "5",
      "6",
    ]);
    expect(screen.getByLabelText("Digit 6")).toHaveFocus();

    await user.click(screen.getByRole("button", { name: "Verify" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Code expired. Request a new one.");
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toMatch(/\/api\/auth\/verify-email$/);
    expect(JSON.parse(String(init.body))).toEqual({ code: "123456" });
  });

  it("counts down the cool-down the gateway asks for", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => refusal(429, "Please wait 30s")),
    );
    const user = userEvent.setup({ delay: null });
    render(<VerifyEmailScreen onVerified={vi.fn()} />);
    await user.click(screen.getByRole("button", { name: "Resend code" }));
    expect(await screen.findByRole("button", { name: "Resend in 30s" })).toBeDisabled();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
