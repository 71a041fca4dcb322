import { I18nProvider } from "@lingui/react";
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";

import { activateLocale, i18n, loadedLocales, LOCALE_LOADERS } from "../../lib/i18n";
import { useAuthStore } from "../../stores/auth-store";
import type { User } from "../../types/user";
import { LanguagePicker } from "./LanguagePicker";

const ada: User = {
  id: "u1",
  email: "ada@example.com",
  name: "Ada",
  role: "user",
  plan: "",
  planCode: "",
  language: "en",
};

function renderPicker() {
  render(
    <I18nProvider i18n={i18n}>
      <LanguagePicker />
    </I18nProvider>,
  );
  return screen.getByRole("combobox", { name: "Interface language" });
}

// Catalogues of the other locales do not ship; these tests hand one to the loader.
function catalogueFor(locale: "ja" | "tr") {
  return vi.spyOn(LOCALE_LOADERS, locale).mockResolvedValue({});
}

afterEach(async () => {
  vi.restoreAllMocks();
  useAuthStore.getState().reset();
  await activateLocale("en");
  loadedLocales.delete("ja");
  loadedLocales.delete("tr");
});

describe("LanguagePicker", () => {
  it("offers the tier-1 locales by their native names", () => {
    const picker = renderPicker();
    expect(picker).toHaveAttribute("id", "settings-language-picker");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual([
      "English",
      "Türkçe",
      "中文（简体）",
      "日本語",
    ]);
    expect(picker).toHaveValue("en");
    expect(
      screen.getByText(
        "Applies to Kestrovale UI on this device and follows you to other surfaces signed in to the same account.",
      ),
    ).toBeInTheDocument();
  });

  it("signed out, only switches this page's language", async () => {
    const user = userEvent.setup();
    const fetch = vi.spyOn(globalThis, "fetch");
    const ja = catalogueFor("ja");
    const picker = renderPicker();
    await user.selectOptions(picker, "ja");
    await vi.waitFor(() => expect(i18n.locale).toBe("ja"));
    expect(ja).toHaveBeenCalledTimes(1);
    expect(fetch).not.toHaveBeenCalled();
  });

  it("signed in, saves the choice first and then applies it", async () => {
    const user = userEvent.setup();
    useAuthStore.getState().setSession({ accessToken: "tok-1", user: ada });
    const tr = catalogueFor("tr");
    const fetch = vi.spyOn(globalThis, "fetch").mockImplementation(async () => {
      // The account keeps its language until the gateway has it.
      expect(useAuthStore.getState().user?.language).toBe("en");
      expect(tr).not.toHaveBeenCalled();
      return new Response(null, { status: 204 });
    });
    const picker = renderPicker();
    await user.selectOptions(picker, "tr");

    await vi.waitFor(() => expect(i18n.locale).toBe("tr"));
    expect(useAuthStore.getState()).toMatchObject({ accessToken: "tok-1", user: { ...ada, language: "tr" } });
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe("https://gateway.kestrovale.com/api/user/preferences");
    expect(init?.method).toBe("PUT");
    expect(init?.headers).toMatchObject({ Authorization: "Bearer tok-1" });
    expect(JSON.parse(String(init?.body))).toEqual({ language: "tr" });
    expect(picker).toHaveValue("tr");
    expect(picker).toBeEnabled();
  });

  it("signed in, a failed save keeps the language and returns to the stored one", async () => {
    const user = userEvent.setup();
    useAuthStore.getState().setSession({ accessToken: "tok-1", user: { ...ada, language: "zh-CN" } });
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const ja = catalogueFor("ja");
    let fail: () => void = () => {};
    vi.spyOn(globalThis, "fetch").mockImplementation(
      () => new Promise((resolve) => (fail = () => resolve(new Response("{}", { status: 500 })))),
    );
    const picker = renderPicker();
    expect(picker).toHaveValue("zh-CN");

    await user.selectOptions(picker, "ja");
    expect(picker).toHaveValue("ja");
    expect(picker).toBeDisabled();
    fail();

    expect(await screen.findByText("Could not save language preference. Try again.")).toBeInTheDocument();
    expect(error).toHaveBeenCalledWith("failed to update user language preference", expect.anything());
    expect(picker).toHaveValue("zh-CN");
    expect(picker).toBeEnabled();
    expect(useAuthStore.getState().user?.language).toBe("zh-CN");
    expect(ja).not.toHaveBeenCalled();
    expect(i18n.locale).toBe("en");
  });
});
