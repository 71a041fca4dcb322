// The page's one translation instance. English is loaded and active before anything renders: its
// catalogue is part of the entry script. Other catalogues are script modules fetched on their
// first activation.
import { i18n, type Messages } from "@lingui/core";

import { messages as englishMessages } from "../locales/en/messages.po";
import type { SupportedLocale } from "./locale-resolver";

// Relative to the page's script folder "/assets/", so a catalogue is served from
// "/locales/<locale>/messages.mjs". The bundler must leave the address alone.
async function importCatalogue(locale: SupportedLocale): Promise<Messages> {
  const module: { messages?: unknown } | null = await import(/* @vite-ignore */ `../locales/${locale}/messages.mjs`);
  const messages = module?.messages;
  if (!isMessages(messages)) throw new Error(`the catalogue of ${locale} exports no messages`);
  return messages;
}

function isMessages(value: unknown): value is Messages {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** How each locale's catalogue is had. Looked up at every activation. */
export const LOCALE_LOADERS: Record<SupportedLocale, () => Promise<Messages>> = {
  en: () => Promise.resolve(englishMessages),
  tr: () => importCatalogue("tr"),
  "zh-CN": () => importCatalogue("zh-CN"),
  ja: () => importCatalogue("ja"),
  de: () => importCatalogue("de"),
  es: () => importCatalogue("es"),
  fr: () => importCatalogue("fr"),
  hi: () => importCatalogue("hi"),
};

/** Locales whose catalogue the instance holds; only grows. */
export const loadedLocales = new Set<SupportedLocale>(["en"]);

i18n.load("en", englishMessages);
i18n.activate("en");

/**
 * Makes `locale` the interface language, loading its catalogue first when needed. A catalogue
 * that cannot be had leaves the current locale active, and the next activation tries again.
 * Never rejects.
 */
export async function activateLocale(locale: SupportedLocale): Promise<void> {
  if (i18n.locale === locale) return;
  if (!loadedLocales.has(locale)) {
    try {
      i18n.load(locale, await LOCALE_LOADERS[locale]());
      loadedLocales.add(locale);
    } catch (error) {
      console.warn(`[i18n] failed to load catalog for ${locale}; staying on current locale`, error);
      return;
    }
  }
  i18n.activate(locale);
}

export { i18n };
