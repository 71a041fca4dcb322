import { afterEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge } from "../test/fake-bridge";
import { getHostOsLocale } from "./native-locale";

function webviewLanguage(language: string) {
  vi.spyOn(navigator, "language", "get").mockReturnValue(language);
}

describe("getHostOsLocale", () => {
  afterEach(() => vi.restoreAllMocks());

  it("gives the operating system's language inside the shell", async () => {
    webviewLanguage("fr-FR");
    installFakeBridge((cmd) => (cmd === "get_os_locale" ? "de-DE" : null));
    expect(await getHostOsLocale()).toBe("de-DE");
  });

  it("gives null for an empty answer, without asking the webview", async () => {
    webviewLanguage("fr-FR");
    installFakeBridge(() => "");
    expect(await getHostOsLocale()).toBeNull();
  });

  it("warns and falls back to the webview's language when the command fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    webviewLanguage("es-MX");
    installFakeBridge(() => {
      throw "no locale";
    });
    expect(await getHostOsLocale()).toBe("es-MX");
    expect(warn).toHaveBeenCalledWith(expect.stringContaining("get_os_locale"), "no locale");
  });

  it("gives the webview's language outside the shell, null when it has none", async () => {
    webviewLanguage("ja-JP");
    expect(await getHostOsLocale()).toBe("ja-JP");
    webviewLanguage("");
    expect(await getHostOsLocale()).toBeNull();
  });
});
