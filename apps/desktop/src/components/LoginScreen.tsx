import { useState, type FormEvent, type ReactNode } from "react";

import { getUiLocaleOptions, resolveAccountUiLocale } from "@kestrovale/shared/i18n/locale-registry";
import {
  DEFAULT_REGISTRATION_COUNTRY_CODE,
  getRegistrationPhonePlaceholder,
  REGISTRATION_COUNTRIES,
} from "@kestrovale/shared/registration-countries";
import { checkSignUp, type SignUpRequest } from "../lib/account/account-forms";
import type { OAuthProvider } from "../lib/oauth-service";
import { PasswordResetDialog } from "./account/PasswordResetDialog";
import { BrandMark } from "./BrandMark";

export interface LoginScreenProps {
  onSubmit: (credentials: { email: string; password: string }) => Promise<void>;
  onSignUp?: (request: SignUpRequest) => Promise<void>;
  onOAuth?: (provider: OAuthProvider) => Promise<void>;
  onForgotPassword?: (email: string) => Promise<void>;
}

type Mode = "sign-in" | "sign-up";

const PROVIDERS: { id: OAuthProvider; name: string }[] = [
  { id: "google", name: "Google" },
  { id: "github", name: "GitHub" },
];

const ACCOUNT_LANGUAGES = getUiLocaleOptions({ tier: "account" });

const inputClass =
  "w-full rounded-md border border-neutral-700 bg-neutral-900 px-3 py-2 text-sm text-neutral-100 disabled:opacity-60";
const buttonClass =
  "w-full rounded-md border border-neutral-700 px-3 py-2 text-sm text-neutral-100 disabled:opacity-60";

function Field({ label, htmlFor, children }: { label: ReactNode; htmlFor: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={htmlFor} className="text-xs text-neutral-400">
        {label}
      </label>
      {children}
    </div>
  );
}

/** The full-window screen shown while nobody is signed in. */
export function LoginScreen({ onSubmit, onSignUp, onOAuth, onForgotPassword }: LoginScreenProps) {
  const [mode, setMode] = useState<Mode>("sign-in");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [name, setName] = useState("");
  const [phoneNumber, setPhoneNumber] = useState("");
  const [countryCode, setCountryCode] = useState(DEFAULT_REGISTRATION_COUNTRY_CODE);
  const [language, setLanguage] = useState(() => resolveAccountUiLocale(globalThis.navigator?.language));
  const [termsAccepted, setTermsAccepted] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [oauthProvider, setOauthProvider] = useState<OAuthProvider | null>(null);
  const [resetOpen, setResetOpen] = useState(false);
  const busy = submitting || oauthProvider !== null;
  const signUp = mode === "sign-up";

  async function submit(event: FormEvent) {
    event.preventDefault();
    setError(null);
    let action: () => Promise<void>;
    if (!signUp) {
      action = () => onSubmit({ email, password });
    } else {
      if (onSignUp === undefined) return setError("Sign up is not available");
      const checked = checkSignUp({ email, password, name, phoneNumber, countryCode, language, termsAccepted });
      if ("error" in checked) return setError(checked.error);
      action = () => onSignUp(checked.request);
    }
    setSubmitting(true);
    try {
      await action();
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : "Sign-in failed");
    } finally {
      setSubmitting(false);
    }
  }

  async function startOAuth(provider: OAuthProvider) {
    if (onOAuth === undefined) return;
    setError(null);
    setOauthProvider(provider);
    try {
      await onOAuth(provider);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : `${provider} sign-in failed`);
    } finally {
      setOauthProvider(null);
    }
  }

  function switchMode() {
    if (busy) return;
    setError(null);
    setMode(signUp ? "sign-in" : "sign-up");
  }

  return (
    <main className="flex h-full w-full items-center justify-center overflow-auto bg-surface-1 p-6">
      <div className="flex w-full max-w-sm flex-col gap-4">
        <div className="flex items-center gap-2 text-neutral-100">
          <BrandMark size="md" />
          <span className="text-lg font-semibold">Kestrovale</span>
          <span className="rounded bg-neutral-800 px-1.5 py-0.5 text-xs text-neutral-400">Desktop</span>
        </div>
        <h1 className="text-xl font-semibold text-neutral-100">{signUp ? "Create your account" : "Sign in"}</h1>
        <p className="text-sm text-neutral-400">
          One Kestrovale account works across Desktop, VSCode, iOS, and Android.
        </p>

        {onOAuth !== undefined && (
          <div className="flex flex-col gap-2">
            {PROVIDERS.map(({ id, name: providerName }) => (
              <button
                key={id}
                type="button"
                className={buttonClass}
                disabled={busy}
                onClick={() => void startOAuth(id)}
              >
                {oauthProvider === id ? `Opening ${providerName}…` : `Continue with ${providerName}`}
              </button>
            ))}
            <div className="text-center text-xs text-neutral-500">or</div>
          </div>
        )}

        <form className="flex flex-col gap-3" onSubmit={(event) => void submit(event)}>
          {signUp && (
            <>
              <Field label="Name" htmlFor="login-name">
                <input
                  id="login-name"
                  className={inputClass}
                  required
                  disabled={busy}
                  value={name}
                  onChange={(e) => setName(e.target.value)}
                  autoComplete="name"
                />
              </Field>
              <Field label="Mobile number" htmlFor="login-phone">
                <input
                  id="login-phone"
                  type="tel"
                  className={inputClass}
                  required
                  disabled={busy}
                  value={phoneNumber}
                  placeholder={getRegistrationPhonePlaceholder(countryCode)}
                  onChange={(e) => setPhoneNumber(e.target.value)}
                  autoComplete="tel"
                />
              </Field>
              <Field label="Country" htmlFor="login-country">
                <select
                  id="login-country"
                  className={inputClass}
                  required
                  disabled={busy}
                  value={countryCode}
                  onChange={(e) => setCountryCode(e.target.value)}
                >
                  {REGISTRATION_COUNTRIES.map((country) => (
                    <option key={country.code} value={country.code}>
                      {country.label}
                    </option>
                  ))}
                </select>
              </Field>
              <Field label="App language" htmlFor="login-language">
                <select
                  id="login-language"
                  className={inputClass}
                  required
                  disabled={busy}
                  value={language}
                  onChange={(e) => setLanguage(resolveAccountUiLocale(e.target.value))}
                >
                  {ACCOUNT_LANGUAGES.map((option) => (
                    <option key={option.locale} value={option.locale}>
                      {`${option.nativeName} · ${option.englishName}`}
                    </option>
                  ))}
                </select>
                <span className="text-xs text-neutral-500">
                  Used for the Kestrovale interface; AI replies follow this language by default.
                </span>
              </Field>
            </>
          )}
          <Field label="Email" htmlFor="login-email">
            <input
              id="login-email"
              type="email"
              className={inputClass}
              required
              disabled={busy}
              value={email}
              onChange={(e) => setEmail(e.target.value)}
              autoComplete="email"
            />
          </Field>
          <div className="flex flex-col gap-1">
            <div className="flex items-center justify-between">
              <label htmlFor="login-password" className="text-xs text-neutral-400">
                Password
              </label>
              {!signUp && onForgotPassword !== undefined && (
                <button
                  type="button"
                  className="text-xs text-teal-400 disabled:opacity-60"
                  disabled={busy}
                  onClick={() => setResetOpen(true)}
                >
                  Forgot password?
                </button>
              )}
            </div>
            <input
              id="login-password"
              type="password"
              className={inputClass}
              required
              disabled={busy}
              value={password}
              onChange={(e) => setPassword(e.target.value)}
              autoComplete={signUp ? "new-password" : "current-password"}
            />
          </div>
          {error !== null && (
            <div role="alert" className="rounded-md border border-red-800 bg-red-950 px-3 py-2 text-sm text-red-300">
              {error}
            </div>
          )}
          {signUp && (
            <label className="flex items-start gap-2 text-xs text-neutral-400">
              <input
                type="checkbox"
                disabled={busy}
                checked={termsAccepted}
                onChange={(e) => setTermsAccepted(e.target.checked)}
              />
              <span>I agree to Kestrovale Terms of Service and Privacy Policy.</span>
            </label>
          )}
          <button type="submit" className={`${buttonClass} bg-teal-700`} disabled={busy}>
            {submitting ? (signUp ? "Creating account…" : "Signing in…") : signUp ? "Create account" : "Sign in"}
          </button>
        </form>

        <p className="text-center text-sm text-neutral-400">
          {signUp ? "Already have an account?" : "New to Kestrovale?"}{" "}
          <button type="button" className="text-teal-400 disabled:opacity-60" disabled={busy} onClick={switchMode}>
            {signUp ? "Sign in" : "Create an account"}
          </button>
        </p>
        <p className="text-center text-xs text-neutral-500">
          Desktop signs you into this surface only. Other surfaces stay signed in independently.
        </p>
      </div>
      {resetOpen && onForgotPassword !== undefined && (
        <PasswordResetDialog initialEmail={email} onSend={onForgotPassword} onClose={() => setResetOpen(false)} />
      )}
    </main>
  );
}
