// The interface languages every surface of the platform knows, with their names, tiers and the
// other tags that mean them, and the normalisation of a language tag to one of them.

export type ClientSurface = "desktop";

export interface LocaleDescriptor {
  locale: string;
  englishName: string;
  nativeName: string;
  tier: 1 | 2 | 3;
  aliases?: string[];
  surfaces: Record<ClientSurface, boolean>;
}

const on = { desktop: true };
const off = { desktop: false };

export const LOCALE_REGISTRY: readonly LocaleDescriptor[] = [
  { locale: "en", englishName: "English", nativeName: "English", tier: 1, aliases: ["en-US", "en-GB"], surfaces: on },
  { locale: "tr", englishName: "Turkish", nativeName: "Türkçe", tier: 1, aliases: ["tr-TR"], surfaces: on },
  {
    locale: "zh-CN",
    englishName: "Simplified Chinese",
    nativeName: "中文（简体）",
    tier: 1,
    aliases: ["zh", "zh-Hans", "zh-Hans-CN", "zh_CN", "zh-CN"],
    surfaces: on,
  },
  { locale: "ja", englishName: "Japanese", nativeName: "日本語", tier: 1, aliases: ["ja-JP"], surfaces: on },
  {
    locale: "de",
    englishName: "German",
    nativeName: "Deutsch",
    tier: 2,
    aliases: ["de-DE", "de-AT", "de-CH"],
    surfaces: on,
  },
  { locale: "es", englishName: "Spanish", nativeName: "Español", tier: 2, aliases: ["es-ES", "es-MX"], surfaces: on },
  { locale: "fr", englishName: "French", nativeName: "Français", tier: 2, aliases: ["fr-FR", "fr-CA"], surfaces: on },
  { locale: "hi", englishName: "Hindi", nativeName: "हिन्दी", tier: 2, aliases: ["hi-IN"], surfaces: on },
  { locale: "ar", englishName: "Arabic", nativeName: "العربية", tier: 3, surfaces: off },
  { locale: "it", englishName: "Italian", nativeName: "Italiano", tier: 3, surfaces: off },
  { locale: "ko", englishName: "Korean", nativeName: "한국어", tier: 3, surfaces: off },
  { locale: "nl", englishName: "Dutch", nativeName: "Nederlands", tier: 3, surfaces: off },
  {
    locale: "pt",
    englishName: "Portuguese",
    nativeName: "Português",
    tier: 3,
    aliases: ["pt-BR", "pt-PT"],
    surfaces: off,
  },
  { locale: "ru", englishName: "Russian", nativeName: "Русский", tier: 3, surfaces: off },
];

const inTier = (tier: 1 | 2 | 3) => LOCALE_REGISTRY.filter((d) => d.tier === tier).map((d) => d.locale);

export const TIER_1_UI_LOCALES = inTier(1);
export const TIER_2_UI_LOCALES = inTier(2);
export const TIER_3_UI_LOCALES = inTier(3);
export const DESKTOP_UI_LOCALES = [...TIER_1_UI_LOCALES, ...TIER_2_UI_LOCALES];
export const ACCOUNT_UI_LOCALES = [...TIER_1_UI_LOCALES, ...TIER_2_UI_LOCALES, ...TIER_3_UI_LOCALES];
export const DEFAULT_UI_LOCALE = "en";

const ALIASES = new Map<string, string>();
for (const descriptor of LOCALE_REGISTRY) {
  ALIASES.set(descriptor.locale.toLowerCase(), descriptor.locale);
  for (const alias of descriptor.aliases ?? []) ALIASES.set(alias.toLowerCase().replace(/_/g, "-"), descriptor.locale);
}

function canonical(tag: string): string | undefined {
  try {
    return Intl.getCanonicalLocales(tag)[0];
  } catch {
    return undefined;
  }
}

/** The registry locale a language tag means, or undefined. */
export function normalizeLocaleTag(tag: string | null | undefined): string | undefined {
  const trimmed = tag?.trim() ?? "";
  if (trimmed === "") return undefined;
  const lower = trimmed.toLowerCase().replace(/_/g, "-");
  const direct = ALIASES.get(lower);
  if (direct !== undefined) return direct;
  const canonicalTag = canonical(trimmed.replace(/_/g, "-"))?.toLowerCase();
  const viaCanonical = canonicalTag === undefined ? undefined : ALIASES.get(canonicalTag);
  if (viaCanonical !== undefined) return viaCanonical;
  const primary = lower.split("-")[0] ?? "";
  return primary === "zh" ? "zh-CN" : ALIASES.get(primary);
}

function descriptorOf(locale: string | undefined): LocaleDescriptor | undefined {
  return LOCALE_REGISTRY.find((d) => d.locale === locale);
}

/** The locale a tag means when the surface offers it, else the fallback. */
export function resolveUiLocale(
  tag: string | null | undefined,
  { surface = "desktop", fallback = DEFAULT_UI_LOCALE }: { surface?: ClientSurface; fallback?: string } = {},
): string {
  const descriptor = descriptorOf(normalizeLocaleTag(tag));
  return descriptor?.surfaces[surface] ? descriptor.locale : fallback;
}

/** The account language a tag means (any of the fourteen), else "en". */
export function resolveAccountUiLocale(tag: string | null | undefined): string {
  const locale = normalizeLocaleTag(tag);
  return locale !== undefined && ACCOUNT_UI_LOCALES.includes(locale) ? locale : DEFAULT_UI_LOCALE;
}

export function isUiLocaleSupported(tag: string | null | undefined, surface: ClientSurface = "desktop"): boolean {
  return descriptorOf(normalizeLocaleTag(tag))?.surfaces[surface] === true;
}

export function getUiLocaleOptions({
  surface = "desktop",
  tier,
}: { surface?: ClientSurface; tier?: 1 | 2 | 3 | "account" } = {}): LocaleDescriptor[] {
  if (tier === "account") {
    return ACCOUNT_UI_LOCALES.map(descriptorOf).filter((d): d is LocaleDescriptor => d !== undefined);
  }
  return LOCALE_REGISTRY.filter((d) => (tier === undefined || d.tier === tier) && d.surfaces[surface]);
}
