import { afterEach, describe, expect, it, vi } from "vitest";

import { messages } from "../locales/en/messages.po";
import { activateLocale, i18n, loadedLocales, LOCALE_LOADERS } from "./i18n";

afterEach(async () => {
  vi.restoreAllMocks();
  await activateLocale("en");
  loadedLocales.delete("ja");
});

describe("the English catalogue", () => {
  it("is compiled under the hashed message ids", () => {
    expect(messages["3dioPi"]).toEqual(["Interface language"]);
    expect(i18n._("3dioPi")).toBe("Interface language");
  });
});

describe("activateLocale", () => {
  it("does nothing for the active locale", async () => {
    const en = vi.spyOn(LOCALE_LOADERS, "en");
    const activate = vi.spyOn(i18n, "activate");
    await activateLocale("en");
    expect(en).not.toHaveBeenCalled();
    expect(activate).not.toHaveBeenCalled();
    expect(i18n.locale).toBe("en");
  });

  it("stays on the current locale when a catalogue cannot be loaded, and tries again next time", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const tr = vi.spyOn(LOCALE_LOADERS, "tr");
    await activateLocale("tr");
    expect(warn).toHaveBeenCalledWith(
      "[i18n] failed to load catalog for tr; staying on current locale",
      expect.anything(),
    );
    expect(i18n.locale).toBe("en");
    expect(loadedLocales.has("tr")).toBe(false);

    await activateLocale("tr");
    expect(tr).toHaveBeenCalledTimes(2);
    expect(i18n.locale).toBe("en");
  });

  it("loads a catalogue once and switches to it", async () => {
    const ja = vi.spyOn(LOCALE_LOADERS, "ja").mockResolvedValue({ "3dioPi": ["表示言語"] });
    await activateLocale("ja");
    expect(i18n.locale).toBe("ja");
    expect(i18n._("3dioPi")).toBe("表示言語");
    await activateLocale("en");
    await activateLocale("ja");
    expect(ja).toHaveBeenCalledTimes(1);
  });
});
