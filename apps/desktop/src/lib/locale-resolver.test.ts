import { DESKTOP_UI_LOCALES } from "@kestrovale/shared/i18n/locale-registry";
import { describe, expect, it } from "vitest";

import {
  LOCALE_NATIVE_NAMES,
  resolveLocale,
  SUPPORTED_LOCALES,
  TIER_1_LOCALES,
  TIER_2_LOCALES,
} from "./locale-resolver";

describe("resolveLocale", () => {
  it.each([
    [{ userLanguage: "ja-JP" }, "ja"],
    // The account's language decides even when the desktop does not offer it.
    [{ userLanguage: "ko", osLocale: "ja-JP" }, "en"],
    [{ userLanguage: "pt-BR", osLocale: "de-DE" }, "en"],
    [{ userLanguage: null, osLocale: "es-MX" }, "es"],
    [{ userLanguage: "  ", osLocale: "fr-CA" }, "fr"],
    [{ osLocale: "zh-TW" }, "zh-CN"],
    [{ osLocale: "xx-YY" }, "en"],
    [{ userLanguage: null, osLocale: null }, "en"],
    [{}, "en"],
  ])("%j gives %s", (input, want) => {
    expect(resolveLocale(input)).toBe(want);
  });
});

describe("the desktop's locales", () => {
  it("are the registry's desktop locales, with their native names", () => {
    expect(SUPPORTED_LOCALES).toEqual(DESKTOP_UI_LOCALES);
    expect(TIER_1_LOCALES).toEqual(["en", "tr", "zh-CN", "ja"]);
    expect(TIER_2_LOCALES).toEqual(["de", "es", "fr", "hi"]);
    expect(LOCALE_NATIVE_NAMES).toEqual({
      en: "English",
      tr: "Türkçe",
      "zh-CN": "中文（简体）",
      ja: "日本語",
      de: "Deutsch",
      es: "Español",
      fr: "Français",
      hi: "हिन्दी",
    });
  });
});
