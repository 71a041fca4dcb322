// OAuth sign-in through the system browser: the page opens the gateway's start page with a fresh
// state text and waits for the gateway's success page to open the deep link
// kestrovale://auth-callback?state=…&provider=…&pollingToken=…, then completes the sign-in
// natively. Every state this page issues is also kept for five minutes in "prefs.json", so that a
// link that starts the application later completes a sign-in only for a flow this desktop began.
import type { DesktopLoginResponse } from "../types/native-ipc";
import { authOauthComplete, deepLinkPlugin } from "../types/native-ipc";
import { waitForBrowserCallback } from "./account/browser-callback";
import { runSerializedNativeAuthOperation } from "./native-auth-queue";
import { isNativeRuntime } from "./native-bridge";
import { loadStore } from "./app/plugin-store";

export type OAuthProvider = "github" | "google";

export type OAuthErrorCode =
  | "OAUTH_TIMEOUT"
  | "OAUTH_PROVIDER_INVALID"
  | "OAUTH_PROVIDER_MISMATCH"
  | "OAUTH_NOT_SUPPORTED"
  | "BROWSER_OPEN_FAILED";

export class OAuthError extends Error {
  override readonly name = "OAuthError";
  readonly code?: OAuthErrorCode;

  constructor(message: string, code?: OAuthErrorCode) {
    super(message);
    if (code !== undefined) this.code = code;
  }
}

export interface DeepLinkPayload {
  state: string;
  provider: string;
  pollingToken: string;
}

export const OAUTH_TIMEOUT_MS = 5 * 60 * 1000;
const PREFS_FILE = "prefs.json";
const ISSUED_STATES_KEY = "oauth.issuedStates";

interface IssuedState {
  state: string;
  expiresAt: number;
}

/** The callback a deep link carries; null when the URL is not an OAuth callback. */
export function parseDeepLink(rawUrl: string): DeepLinkPayload | null {
  let url: URL;
  try {
    url = new URL(rawUrl);
  } catch {
    return null;
  }
  // The host is not looked at: the shell spells it differently by platform.
  if (url.protocol !== "kestrovale:") return null;
  const state = url.searchParams.get("state") ?? "";
  const provider = url.searchParams.get("provider") ?? "";
  const pollingToken = url.searchParams.get("pollingToken") ?? "";
  if (state === "" || provider === "" || pollingToken === "") return null;
  return { state, provider, pollingToken };
}

function base64Url(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

/** The current time in milliseconds, "-", and 32 random bytes in base64url (43 characters). */
export function createOAuthState(): string {
  return `${Date.now()}-${base64Url(crypto.getRandomValues(new Uint8Array(32)))}`;
}

export function oauthStartUrl(gatewayUrl: string, provider: string, state: string): string {
  const query = new URLSearchParams({ source: "desktop", state });
  return `${gatewayUrl.replace(/\/$/, "")}/api/auth/${provider}?${query.toString()}`;
}

// ---------------------------------------------------------------------------------------------
// Issued states

function liveStates(stored: unknown, now: number): IssuedState[] {
  if (!Array.isArray(stored)) return [];
  return stored.filter(
    (entry): entry is IssuedState =>
      typeof entry === "object" &&
      entry !== null &&
      typeof (entry as IssuedState).state === "string" &&
      typeof (entry as IssuedState).expiresAt === "number" &&
      (entry as IssuedState).expiresAt > now,
  );
}

async function rememberIssuedState(state: string): Promise<void> {
  const prefs = await loadStore(PREFS_FILE);
  const now = Date.now();
  const states = liveStates(await prefs.get(ISSUED_STATES_KEY), now);
  states.push({ state, expiresAt: now + OAUTH_TIMEOUT_MS });
  await prefs.set(ISSUED_STATES_KEY, states);
  await prefs.save();
}

/** True when `state` was issued here and has not expired; it can then never be used again. */
async function consumeIssuedState(state: string): Promise<boolean> {
  const prefs = await loadStore(PREFS_FILE);
  const stored = await prefs.get(ISSUED_STATES_KEY);
  const states = liveStates(stored, Date.now());
  const found = states.some((entry) => entry.state === state);
  const kept = states.filter((entry) => entry.state !== state);
  if (found || (Array.isArray(stored) && stored.length !== kept.length)) {
    await prefs.set(ISSUED_STATES_KEY, kept);
    await prefs.save();
  }
  return found;
}

// ---------------------------------------------------------------------------------------------
// Flows

/** Completes a callback natively; a native failure rejects with its text, not an Error. */
function completeCallback(gatewayUrl: string, payload: DeepLinkPayload): Promise<DesktopLoginResponse> {
  if (payload.provider !== "github" && payload.provider !== "google") {
    return Promise.reject(new OAuthError(`Unsupported OAuth provider: ${payload.provider}`, "OAUTH_PROVIDER_INVALID"));
  }
  return runSerializedNativeAuthOperation(() =>
    authOauthComplete(gatewayUrl, payload.state, payload.provider, payload.pollingToken),
  );
}

/** Waits for the matching callback, the time-out, or a failure of the listener. */
function waitForCallback(state: string, url: string): Promise<DeepLinkPayload> {
  return waitForBrowserCallback({
    url,
    timeoutMs: OAUTH_TIMEOUT_MS,
    match: (link) => {
      const payload = parseDeepLink(link);
      return payload !== null && payload.state === state ? payload : null;
    },
    timedOut: () => new OAuthError("OAuth timed out. Please try again.", "OAUTH_TIMEOUT"),
    listenFailed: (cause) =>
      new OAuthError(
        cause === "" ? "Could not register OAuth listener" : `Could not register OAuth listener: ${cause}`,
      ),
    openFailed: (cause) =>
      new OAuthError(
        cause === "" ? "Could not open the browser for sign-in" : `Could not open the browser: ${cause}`,
        "BROWSER_OPEN_FAILED",
      ),
  });
}

/** Signs in through the system browser; resolves with the native sign-in answer. */
export async function startOAuthFlow(gatewayUrl: string, provider: OAuthProvider): Promise<DesktopLoginResponse> {
  if (!isNativeRuntime()) {
    throw new OAuthError("OAuth sign-in is only available in the desktop app", "OAUTH_NOT_SUPPORTED");
  }
  const state = createOAuthState();
  await rememberIssuedState(state).catch((error: unknown) =>
    console.warn("[oauth] could not keep the issued state for a later start", error),
  );
  const callback = await waitForCallback(state, oauthStartUrl(gatewayUrl, provider, state));
  await consumeIssuedState(state).catch(() => false);
  if (callback.provider !== provider) {
    throw new OAuthError(
      `OAuth provider mismatch: expected ${provider}, got ${callback.provider}`,
      "OAUTH_PROVIDER_MISMATCH",
    );
  }
  return completeCallback(gatewayUrl, callback);
}

/**
 * Completes the sign-in of a link that started the application; null when the URL is not an
 * OAuth callback or its state was not issued here within the last five minutes.
 */
export async function completeOAuthFlowFromDeepLink(
  gatewayUrl: string,
  rawUrl: string,
): Promise<DesktopLoginResponse | null> {
  const payload = parseDeepLink(rawUrl);
  if (payload === null || !(await consumeIssuedState(payload.state))) return null;
  return completeCallback(gatewayUrl, payload);
}

/** Completes the first callback among the links that started the application, if any. */
export async function completeOAuthFlowFromCurrentDeepLink(gatewayUrl: string): Promise<DesktopLoginResponse | null> {
  // A plug-in that cannot answer is taken as a start without a link, so the session restore runs.
  const urls = await deepLinkPlugin.getCurrent().catch((error: unknown) => {
    console.warn("[oauth] could not read the start-up deep link", error);
    return null;
  });
  for (const raw of urls ?? []) {
    const answer = await completeOAuthFlowFromDeepLink(gatewayUrl, raw);
    if (answer !== null) return answer;
  }
  return null;
}
