// The client of the gateway's skills library. Inside the desktop shell every call goes through the
// native proxy (`library_request`); in a plain browser the page sends the same request itself.
// Every operation retries once after a refused token (`withLibraryAuthRetry`), and every failure
// reaches the caller as `ApiError`.
import { useAuthStore } from "../stores/auth-store";
import * as ipc from "../types/native-ipc";
import type { ExpectedScriptEntry } from "../types/native-ipc";
import { ApiError, isNativeRuntime, refreshTokens } from "./api-client";
import type {
  CapabilityRecommendation,
  CapabilityRecommendationContext,
  InstallTarget,
  SavePreferencesPayload,
  SkillManifest,
  TrustTier,
  UserLibraryPreferences,
  UserSkill,
} from "./skill-library-types";

export interface ListSkillsQuery {
  q?: string;
  trustTier?: TrustTier;
  targets?: InstallTarget[];
  category?: string;
  includeCommunity?: boolean;
}

export interface InstallSkillRequest {
  registryEntryId: string;
  targets: InstallTarget[];
}

export interface InstallSkillResponse {
  userSkillId: string;
  downloadUrl: string;
  bodyHash: string;
  scriptsArchiveUrl?: string;
  scriptsArchiveHash?: string;
  scriptsManifestHash?: string;
  scriptEntries?: ExpectedScriptEntry[];
}

export interface UninstallSkillResponse {
  userSkillId: string;
  removed: boolean;
}

export interface LocalSkillInput {
  name: string;
  description: string;
  whenToUse?: string;
  body: string;
  targets?: InstallTarget[];
  category?: string;
  bodyHash: string;
}

type Method = "GET" | "POST" | "DELETE";

const NATIVE_LIBRARY_REQUEST_FAILED = "Native library request failed";
const UNEXPECTED_RESPONSE_SHAPE = "Unexpected response shape";
const AUTHORIZATION_FAILURE = /\b401\b|unauthorized|jwt expired|invalid token|no session/i;
const INSTALL_TARGETS: readonly string[] = ["own", "claude_code", "codex", "gemini"];

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isInstallTarget(value: unknown): value is InstallTarget {
  return typeof value === "string" && INSTALL_TARGETS.includes(value);
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  return "";
}

/** A 401 status, or a message that names a refused or expired token. */
export function looksLikeAuthorizationFailure(error: unknown): boolean {
  if (error instanceof ApiError && error.status === 401) return true;
  return AUTHORIZATION_FAILURE.test(messageOf(error));
}

/**
 * The list's query string, in the gateway's order: q, trustTier, one targets parameter per
 * target, category, includeCommunity; unset values and empty texts are left out.
 */
export function listQueryString(query: ListSkillsQuery): string {
  const params = new URLSearchParams();
  if (query.q) params.append("q", query.q);
  if (query.trustTier !== undefined) params.append("trustTier", query.trustTier);
  for (const target of query.targets ?? []) params.append("targets", target);
  if (query.category) params.append("category", query.category);
  if (query.includeCommunity !== undefined) params.append("includeCommunity", String(query.includeCommunity));
  return params.toString();
}

// ---------------------------------------------------------------------------------------------
// The two roads

async function nativeRequest<T>(gatewayUrl: string, method: Method, path: string, token: string, body?: unknown) {
  try {
    return await ipc.libraryRequest<T>({
      gatewayUrl,
      method,
      path,
      accessToken: token,
      ...(body === undefined ? {} : { body }),
    });
  } catch (error) {
    if (error instanceof ApiError) throw error;
    const message = messageOf(error) || (isRecord(error) && typeof error.message === "string" ? error.message : "");
    const text = message === "" ? NATIVE_LIBRARY_REQUEST_FAILED : message;
    throw new ApiError(AUTHORIZATION_FAILURE.test(text) ? 401 : 0, text);
  }
}

/** The reply body as JSON; undefined when it is empty or not JSON. */
async function jsonBody(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text()) as unknown;
  } catch {
    return undefined;
  }
}

async function browserRequest<T>(gatewayUrl: string, method: Method, path: string, token: string, body?: unknown) {
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  let response: Response;
  try {
    response = await fetch(`${gatewayUrl}${path}`, {
      method,
      headers,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
  } catch (error) {
    throw new ApiError(0, messageOf(error));
  }
  const reply = await jsonBody(response);
  const envelope = isRecord(reply) && typeof reply.success === "boolean" ? reply : undefined;
  const error = envelope?.success === false && isRecord(envelope.error) ? envelope.error : undefined;
  const errorMessage = typeof error?.message === "string" ? error.message : undefined;
  if (!response.ok) {
    const code = typeof error?.code === "string" ? error.code : undefined;
    throw new ApiError(response.status, errorMessage ?? `HTTP ${response.status}`, code, error?.details);
  }
  if (envelope?.success === true) return ("data" in envelope ? envelope.data : null) as T;
  if (envelope !== undefined) throw new ApiError(response.status, errorMessage ?? UNEXPECTED_RESPONSE_SHAPE);
  if (reply === undefined) throw new ApiError(response.status, UNEXPECTED_RESPONSE_SHAPE);
  return reply as T;
}

function request<T>(gatewayUrl: string, method: Method, path: string, token: string, body?: unknown): Promise<T> {
  return isNativeRuntime()
    ? nativeRequest<T>(gatewayUrl, method, path, token, body)
    : browserRequest<T>(gatewayUrl, method, path, token, body);
}

// ---------------------------------------------------------------------------------------------
// Token retry

/**
 * Runs `attempt` with the caller's token; after an authorisation failure, once more with the auth
 * store's token when that has changed meanwhile, and then once with a freshly refreshed one. When
 * no fresh token can be had, the first failure is the result.
 */
export async function withLibraryAuthRetry<T>(
  gatewayUrl: string,
  accessToken: string,
  attempt: (token: string) => Promise<T>,
): Promise<T> {
  let firstFailure: unknown;
  try {
    return await attempt(accessToken);
  } catch (error) {
    if (!looksLikeAuthorizationFailure(error)) throw error;
    firstFailure = error;
  }
  const stored = useAuthStore.getState().accessToken;
  if (stored && stored !== accessToken) {
    try {
      return await attempt(stored);
    } catch (error) {
      if (!looksLikeAuthorizationFailure(error)) throw error;
    }
  }
  let fresh: string | null = null;
  try {
    const refreshed = await refreshTokens(gatewayUrl);
    fresh = typeof refreshed.accessToken === "string" && refreshed.accessToken !== "" ? refreshed.accessToken : null;
    const { user, setSession } = useAuthStore.getState();
    if (fresh !== null && user !== null) setSession({ accessToken: fresh, user });
  } catch {
    fresh = null;
  }
  if (fresh === null) throw firstFailure;
  return attempt(fresh);
}

function call<T>(gatewayUrl: string, accessToken: string, method: Method, path: string, body?: unknown): Promise<T> {
  return withLibraryAuthRetry(gatewayUrl, accessToken, (token) => request<T>(gatewayUrl, method, path, token, body));
}

// ---------------------------------------------------------------------------------------------
// Operations: their own arguments, then the gateway's base address and the access token.

export const libraryApi = {
  list(query: ListSkillsQuery, gatewayUrl: string, accessToken: string): Promise<SkillManifest[]> {
    const search = listQueryString(query);
    // The page's own request always carries the "?", also before an empty query.
    const suffix = search !== "" || !isNativeRuntime() ? `?${search}` : "";
    return call(gatewayUrl, accessToken, "GET", `/api/library/skills${suffix}`);
  },

  detail(id: string, gatewayUrl: string, accessToken: string): Promise<SkillManifest> {
    return call(gatewayUrl, accessToken, "GET", `/api/library/skills/${encodeURIComponent(id)}`);
  },

  recommendations(
    context: CapabilityRecommendationContext,
    gatewayUrl: string,
    accessToken: string,
  ): Promise<CapabilityRecommendation[]> {
    return call(gatewayUrl, accessToken, "POST", "/api/library/recommendations", context);
  },

  install(request: InstallSkillRequest, gatewayUrl: string, accessToken: string): Promise<InstallSkillResponse> {
    return call(gatewayUrl, accessToken, "POST", "/api/library/install", request);
  },

  confirmInstall(
    userSkillId: string,
    actualTargets: InstallTarget[],
    gatewayUrl: string,
    accessToken: string,
  ): Promise<UserSkill> {
    const path = `/api/library/install/${encodeURIComponent(userSkillId)}/confirm`;
    return call(gatewayUrl, accessToken, "POST", path, { actualTargets });
  },

  installed(gatewayUrl: string, accessToken: string): Promise<UserSkill[]> {
    return call(gatewayUrl, accessToken, "GET", "/api/library/installed");
  },

  uninstall(
    userSkillId: string,
    targets: readonly string[] | undefined,
    gatewayUrl: string,
    accessToken: string,
  ): Promise<UninstallSkillResponse> {
    const path = `/api/library/install/${encodeURIComponent(userSkillId)}`;
    return call(gatewayUrl, accessToken, "DELETE", path, targets === undefined ? {} : { targets });
  },

  preferences(gatewayUrl: string, accessToken: string): Promise<UserLibraryPreferences | null> {
    return call(gatewayUrl, accessToken, "GET", "/api/library/preferences");
  },

  savePreferences(
    payload: SavePreferencesPayload,
    gatewayUrl: string,
    accessToken: string,
  ): Promise<UserLibraryPreferences> {
    return call(gatewayUrl, accessToken, "POST", "/api/library/preferences", payload);
  },

  localUpsert(input: LocalSkillInput, gatewayUrl: string, accessToken: string): Promise<UserSkill> {
    return call(gatewayUrl, accessToken, "POST", "/api/library/local", input);
  },
};
