// Every account action of the user interface: sign-in, registration, OAuth sign-in and its
// completion at start-up, password-reset request, sign-out and the session restore at start-up.
// The access token lives only in the auth store; inside the desktop shell the native side keeps
// the refresh token, in a plain browser the page keeps it in memory.
import {
  login,
  logout,
  me,
  refreshTokens,
  register,
  requestPasswordReset as requestPasswordResetCall,
  type LoginResponse,
  type RegisterInput,
} from "../lib/api-client";
import { GATEWAY_HTTP } from "../lib/config";
import { activateLocale } from "../lib/i18n";
import { resolveLocale } from "../lib/locale-resolver";
import { isNativeRuntime } from "../lib/native-bridge";
import { getHostOsLocale } from "../lib/native-locale";
import { completeOAuthFlowFromCurrentDeepLink, startOAuthFlow, type OAuthProvider } from "../lib/oauth-service";
import {
  clearLegacyDesktopTokenArtifacts,
  clearRefreshToken,
  loadRefreshToken,
  saveRefreshToken,
} from "../lib/token-store";
import { useAuthStore } from "../stores/auth-store";
import type { User } from "../types/user";

// Increased by every account action that changes the session; a session restore that finds it
// moved drops its own result, so a slow restore never overwrites a newer sign-in or sign-out.
let authOperationEpoch = 0;

// The interface language of a new session: the account's, else the operating system's. The new
// session is already shown; a failure only leaves the language as it was.
async function activateLocaleForUser(user: User): Promise<void> {
  try {
    const osLocale = await getHostOsLocale();
    await activateLocale(resolveLocale({ userLanguage: user.language, osLocale }));
  } catch (error) {
    console.warn("[i18n] activateLocaleForUser failed", error);
  }
}

async function applyLoginResponse(response: LoginResponse): Promise<void> {
  if (isNativeRuntime()) {
    await clearLegacyDesktopTokenArtifacts();
  } else {
    if (!response.refreshToken) throw new Error("gateway did not return a refresh token");
    saveRefreshToken(response.refreshToken);
  }
  useAuthStore.getState().setSession({ accessToken: response.accessToken, user: response.user });
  await activateLocaleForUser(response.user);
}

async function signInWith(start: () => Promise<LoginResponse>): Promise<void> {
  authOperationEpoch += 1;
  useAuthStore.getState().setStatus("signing_in");
  try {
    await applyLoginResponse(await start());
  } catch (error) {
    useAuthStore.getState().clearSession();
    throw error;
  }
}

export type SignInInput = { email: string; password: string };

export function signIn({ email, password }: SignInInput): Promise<void> {
  return signInWith(() => login(GATEWAY_HTTP, email, password));
}

export function signUp(input: RegisterInput): Promise<void> {
  return signInWith(() => register(GATEWAY_HTTP, input));
}

export function signInWithOAuth(provider: OAuthProvider): Promise<void> {
  return signInWith(() => startOAuthFlow(GATEWAY_HTTP, provider));
}

/**
 * Completes the OAuth sign-in of a deep link that started the application. False when there is
 * none; rejects when the completion fails, leaving the store as it was (or "signing_in" when
 * applying the answer failed).
 */
export async function completePendingOAuthCallback(): Promise<boolean> {
  if (!isNativeRuntime()) return false;
  const answer = await completeOAuthFlowFromCurrentDeepLink(GATEWAY_HTTP);
  if (answer === null) return false;
  authOperationEpoch += 1;
  useAuthStore.getState().setStatus("signing_in");
  await applyLoginResponse(answer);
  return true;
}

export function requestPasswordReset(email: string): Promise<void> {
  return requestPasswordResetCall(GATEWAY_HTTP, email);
}

/** Shows the login screen at once, then ends the session on the gateway; never rejects. */
export async function signOut(): Promise<void> {
  authOperationEpoch += 1;
  const accessToken = useAuthStore.getState().accessToken;
  useAuthStore.getState().clearSession();
  try {
    await logout(GATEWAY_HTTP, accessToken);
  } catch (error) {
    console.warn("desktop logout request failed; local session was still cleared", error);
  }
  try {
    if (isNativeRuntime()) await clearLegacyDesktopTokenArtifacts();
    else clearRefreshToken();
  } catch (error) {
    console.warn("failed to remove persisted auth artifacts", error);
  }
}

async function discardPersistedSession(): Promise<void> {
  try {
    if (isNativeRuntime()) {
      await logout(GATEWAY_HTTP, null);
      await clearLegacyDesktopTokenArtifacts();
    } else {
      clearRefreshToken();
    }
  } catch (error) {
    console.warn("failed to clear invalid persisted auth state", error);
  }
}

async function refreshStoredSession(): Promise<{ accessToken: string; user: User } | null> {
  let accessToken: string;
  if (isNativeRuntime()) {
    accessToken = (await refreshTokens(GATEWAY_HTTP)).accessToken;
  } else {
    const stored = loadRefreshToken();
    if (stored === null) return null;
    const refreshed = await refreshTokens(GATEWAY_HTTP, stored);
    if (!refreshed.refreshToken) throw new Error("gateway did not rotate a refresh token");
    saveRefreshToken(refreshed.refreshToken);
    accessToken = refreshed.accessToken;
  }
  return { accessToken, user: await me(GATEWAY_HTTP, accessToken) };
}

/**
 * Restores the session at start-up (and after an e-mail verification); never rejects. Any
 * failure, "No stored desktop session found" included, discards the stored session.
 */
export async function rehydrate(): Promise<void> {
  const epoch = authOperationEpoch;
  if (isNativeRuntime()) {
    await clearLegacyDesktopTokenArtifacts().catch((error: unknown) =>
      console.warn("failed to clear legacy desktop auth artifacts", error),
    );
  }
  try {
    const session = await refreshStoredSession();
    if (epoch !== authOperationEpoch) return;
    if (session === null) {
      useAuthStore.getState().setStatus("signed_out");
      return;
    }
    useAuthStore.getState().setSession(session);
    await activateLocaleForUser(session.user);
  } catch (error) {
    if (epoch !== authOperationEpoch) return;
    console.warn("session restore failed", error);
    await discardPersistedSession();
    useAuthStore.getState().clearSession();
  }
}

export function useAuth() {
  const status = useAuthStore((s) => s.status);
  const accessToken = useAuthStore((s) => s.accessToken);
  const user = useAuthStore((s) => s.user);
  const setStatus = useAuthStore((s) => s.setStatus);
  const setSession = useAuthStore((s) => s.setSession);
  const clearSession = useAuthStore((s) => s.clearSession);
  const reset = useAuthStore((s) => s.reset);
  return {
    status,
    accessToken,
    user,
    setStatus,
    setSession,
    clearSession,
    reset,
    signIn,
    signUp,
    signInWithOAuth,
    completePendingOAuthCallback,
    requestPasswordReset,
    signOut,
    rehydrate,
  };
}
