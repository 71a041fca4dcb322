// Another client changed the user's preferences. Only the interface language matters here: the
// account's language decides the locale, and one the desktop does not offer gives English.
import { readText, type JsonObject } from "./gateway/gateway-message";
import { activateLocale } from "./i18n";
import { isSupportedLocale, resolveLocale } from "./locale-resolver";

export function handleUserPreferencesUpdate(payload: JsonObject): void {
  const language = readText(payload.language);
  if (language === null) return;
  const locale = resolveLocale({ userLanguage: language });
  void activateLocale(isSupportedLocale(locale) ? locale : "en");
}
