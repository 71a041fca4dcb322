// Which of the desktop's interface languages to show: the account's language first, then the
// operating system's, then English.
import {
  DESKTOP_UI_LOCALES,
  getUiLocaleOptions,
  resolveUiLocale,
  TIER_1_UI_LOCALES,
  TIER_2_UI_LOCALES,
} from "@kestrovale/shared/i18n/locale-registry";

const DESKTOP_LOCALE_KEYS = ["en", "tr", "zh-CN", "ja", "de", "es", "fr", "hi"] as const;

/** One of the locales the desktop offers. */
export type SupportedLocale = (typeof DESKTOP_LOCALE_KEYS)[number];

export function isSupportedLocale(value: unknown): value is SupportedLocale {
  return DESKTOP_LOCALE_KEYS.some((locale) => locale === value);
}

const supported = (locales: readonly string[]): SupportedLocale[] => locales.filter(isSupportedLocale);

/** The desktop's locales, in registry order. */
export const SUPPORTED_LOCALES: readonly SupportedLocale[] = supported(DESKTOP_UI_LOCALES);
export const TIER_1_LOCALES: readonly SupportedLocale[] = supported(TIER_1_UI_LOCALES);
export const TIER_2_LOCALES: readonly SupportedLocale[] = supported(TIER_2_UI_LOCALES);

const nativeName = (locale: SupportedLocale): string =>
  getUiLocaleOptions({ surface: "desktop" }).find((d) => d.locale === locale)?.nativeName ?? locale;

/** Adds the tier-2 locales to the language picker; off in this build. */
export const FEATURE_BETA_LOCALES = false;

/** The locales the language picker offers. */
export const PICKER_LOCALES: readonly SupportedLocale[] = FEATURE_BETA_LOCALES
  ? [...TIER_1_LOCALES, ...TIER_2_LOCALES]
  : TIER_1_LOCALES;

export const LOCALE_NATIVE_NAMES: Readonly<Record<SupportedLocale, string>> = {
  en: nativeName("en"),
  tr: nativeName("tr"),
  "zh-CN": nativeName("zh-CN"),
  ja: nativeName("ja"),
  de: nativeName("de"),
  es: nativeName("es"),
  fr: nativeName("fr"),
  hi: nativeName("hi"),
};

export interface LocaleResolutionInput {
  userLanguage?: string | null;
  osLocale?: string | null;
}

function desktopLocale(tag: string): SupportedLocale {
  const locale = resolveUiLocale(tag, { surface: "desktop" });
  return isSupportedLocale(locale) ? locale : "en";
}

/**
 * The locale to show. An account language decides alone, even one the desktop does not offer
 * (which gives English); the operating system's counts only when the account has none.
 */
export function resolveLocale({ userLanguage, osLocale }: LocaleResolutionInput): SupportedLocale {
  const user = userLanguage?.trim() ?? "";
  if (user !== "") return desktopLocale(user);
  const os = osLocale?.trim() ?? "";
  if (os !== "") return desktopLocale(os);
  return "en";
}
