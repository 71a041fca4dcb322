import { useLingui } from "@lingui/react/macro";
import { useState } from "react";

import { updateUserLanguagePreference } from "../../lib/api-client";
import { GATEWAY_HTTP } from "../../lib/config";
import { activateLocale } from "../../lib/i18n";
import {
  isSupportedLocale,
  LOCALE_NATIVE_NAMES,
  PICKER_LOCALES,
  TIER_1_LOCALES,
  TIER_2_LOCALES,
  type SupportedLocale,
} from "../../lib/locale-resolver";
import { useAuthStore } from "../../stores/auth-store";

// The picker follows the account's language only when it is one of the tier-1 or tier-2 locales.
function followable(language: string | undefined): SupportedLocale | null {
  return isSupportedLocale(language) && [...TIER_1_LOCALES, ...TIER_2_LOCALES].includes(language) ? language : null;
}

/**
 * The interface language. Signed in, the choice is saved in the account first and shown only once
 * saved; signed out, it applies to this page alone.
 */
export function LanguagePicker() {
  const { t, i18n } = useLingui();
  const stored = followable(useAuthStore((s) => s.user?.language));
  const [selection, setSelection] = useState<SupportedLocale>(() => stored ?? followable(i18n.locale) ?? "en");
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);

  // The account's language wins over the selection, except while a choice is being saved: after a
  // failed save the selection returns to the stored language.
  if (!saving && stored !== null && stored !== selection) setSelection(stored);

  const choose = async (locale: SupportedLocale) => {
    setSelection(locale);
    setFailed(false);
    const accessToken = useAuthStore.getState().accessToken;
    if (accessToken === null) {
      await activateLocale(locale);
      return;
    }
    setSaving(true);
    try {
      await updateUserLanguagePreference(GATEWAY_HTTP, accessToken, locale);
      const auth = useAuthStore.getState();
      if (auth.user !== null) {
        auth.setSession({ accessToken: auth.accessToken ?? accessToken, user: { ...auth.user, language: locale } });
      }
      await activateLocale(locale);
    } catch (error) {
      console.error("failed to update user language preference", error);
      setFailed(true);
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="space-y-2">
      <label htmlFor="settings-language-picker" className="block text-sm font-medium text-neutral-200">
        {t`Interface language`}
      </label>
      <select
        id="settings-language-picker"
        value={selection}
        disabled={saving}
        onChange={(e) => {
          if (isSupportedLocale(e.target.value)) void choose(e.target.value);
        }}
        className="w-full max-w-xs rounded-md border border-neutral-800 bg-surface-2 px-3 py-2 text-sm text-neutral-100 disabled:opacity-60"
      >
        {PICKER_LOCALES.map((locale) => (
          <option key={locale} value={locale}>
            {LOCALE_NATIVE_NAMES[locale]}
          </option>
        ))}
      </select>
      <p className="text-xs text-neutral-500">
        {t`Applies to Kestrovale UI on this device and follows you to other surfaces signed in to the same account.`}
      </p>
      {failed && <p className="text-xs text-red-400">{t`Could not save language preference. Try again.`}</p>}
    </div>
  );
}
