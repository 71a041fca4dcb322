// The user interface's one entry to the gateway's REST calls. Inside the desktop shell a call with
// a native command goes through that command (the native side makes the request and keeps the
// refresh token); in a plain browser the page sends the request itself and reads the reply
// envelope. Both roads fail with `ApiError`.
import type { User } from "../types/user";
import * as ipc from "../types/native-ipc";
import type { DesktopProviderCatalogSnapshot, ProviderInfo } from "../types/native-ipc";

export type { ProviderInfo, ProviderModelEntry, UnavailableReason } from "../types/native-ipc";
import { runSerializedNativeAuthOperation } from "./native-auth-queue";
import { isNativeRuntime } from "./native-bridge";

export { isNativeRuntime };

export class ApiError extends Error {
  override readonly name = "ApiError";
  /** The HTTP status of the failing reply; 0 when a native call or a precondition failed. */
  readonly status: number;
  readonly code?: string;
  readonly details?: unknown;

  constructor(status: number, message: string, code?: string, details?: unknown) {
    super(message);
    this.status = status;
    if (code !== undefined) this.code = code;
    if (details !== undefined) this.details = details;
  }
}

export interface LoginResponse {
  accessToken: string;
  refreshToken?: string | null;
  user: User;
}

export interface RefreshResponse {
  accessToken: string;
  refreshToken?: string | null;
}

export interface ProvidersResponse {
  providers: ProviderInfo[];
  selectedProvider: string | null;
  selectedModel: string | null;
  source: "catalog" | "legacy";
}

export type UsageMode = "SAAS" | "BYOK";

export interface UserAIPreferences {
  aiProvider?: string;
  aiModel?: string;
  usageMode?: UsageMode;
}

export interface ModelSelectionPreference {
  provider: string;
  model: string;
  usageMode?: UsageMode;
}

export interface StoredApiKeyEntry {
  provider: string;
  masked?: string;
  createdAt?: string;
  updatedAt?: string;
}

export interface ServerChatAttachment {
  id?: string;
  name: string;
  type: string;
  size?: number;
  content?: string;
  contentRef?: string;
  contentUrl?: string;
  preview?: string;
  url?: string;
}

export interface ServerChatMessage {
  id?: string;
  messageId?: string;
  role: "user" | "assistant" | "system";
  content: string;
  timestamp?: string;
  provider?: string | null;
  model?: string | null;
  attachments?: ServerChatAttachment[] | null;
}

export interface ServerConversation {
  id?: string;
  conversationId: string;
  title?: string | null;
  createdAt?: string;
  updatedAt?: string;
  lastMessageAt?: string;
  messageCount?: number;
  ownerSurface?: string | null;
  messages?: ServerChatMessage[];
}

export interface ServerConversationsResponse {
  conversations: ServerConversation[];
  total: number;
  hasMore: boolean;
}

export interface RegisterInput {
  email: string;
  password: string;
  name: string;
  phoneNumber: string;
  countryCode: string;
  language?: string;
  termsAccepted: true;
}

const NATIVE_REQUEST_FAILED = "Native request failed";
const UNEXPECTED_RESPONSE_SHAPE = "Unexpected response shape";
const MISSING_REFRESH_TOKEN = "Missing refresh token";
const DESKTOP_CLIENT_ROLE = "desktop_app";

const httpText = (status: number) => `HTTP ${status}`;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Runs a native call and turns its rejection into `ApiError`: a failure text becomes the message
 * (status 0); an Error passes unchanged; anything else reads "Native request failed".
 */
export async function callNative<T>(start: () => Promise<T>): Promise<T> {
  try {
    return await start();
  } catch (error) {
    if (error instanceof Error) throw error;
    throw new ApiError(0, typeof error === "string" ? error : NATIVE_REQUEST_FAILED);
  }
}

const queuedNative = <T>(start: () => Promise<T>) => runSerializedNativeAuthOperation(() => callNative(start));

// ---------------------------------------------------------------------------------------------
// Browser road

function send(method: string, url: string, accessToken?: string | null, body?: unknown): Promise<Response> {
  const headers: Record<string, string> = {};
  if (accessToken) headers.Authorization = `Bearer ${accessToken}`;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  return fetch(url, {
    method,
    headers,
    body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
  });
}

/** The reply body as JSON; undefined when it is empty or not JSON. */
async function jsonBody(response: Response): Promise<unknown> {
  const text = await response.text();
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** The error of a refused reply: the body's error part when it has one, else "HTTP <status>". */
function envelopeError(status: number, body: unknown): ApiError {
  const error = isRecord(body) && isRecord(body.error) ? body.error : undefined;
  if (error === undefined) return new ApiError(status, httpText(status));
  const message = typeof error.message === "string" ? error.message : httpText(status);
  const code = typeof error.code === "string" ? error.code : undefined;
  return new ApiError(status, message, code, error.details);
}

async function readEnvelope<T>(response: Response): Promise<T> {
  const body = await jsonBody(response);
  if (!response.ok) throw envelopeError(response.status, body);
  if (!isRecord(body) || body.success !== true) {
    throw new ApiError(response.status, UNEXPECTED_RESPONSE_SHAPE);
  }
  return body.data as T;
}

async function browserCall<T>(method: string, url: string, accessToken?: string | null, body?: unknown): Promise<T> {
  return readEnvelope<T>(await send(method, url, accessToken, body));
}

/** The error of the catalogue request and of the preference writes of the browser road. */
export function parseModelSelectionError(body: unknown, status: number): ApiError {
  if (isRecord(body) && isRecord(body.error)) return envelopeError(status, body);
  if (isRecord(body) && typeof body.message === "string") return new ApiError(status, body.message);
  return new ApiError(status, httpText(status));
}

/** A preference write: any 2xx status is success, whatever the body. */
async function putPreferences(base: string, accessToken: string, body: unknown): Promise<void> {
  const response = await send("PUT", `${base}/api/user/preferences`, accessToken, body);
  if (response.ok) return;
  throw parseModelSelectionError((await jsonBody(response)) ?? null, response.status);
}

// ---------------------------------------------------------------------------------------------
// Account

export function login(base: string, email: string, password: string): Promise<LoginResponse> {
  if (isNativeRuntime()) return queuedNative(() => ipc.authLogin(base, email, password));
  return browserCall("POST", `${base}/api/auth/login`, null, { email, password });
}

function registrationSource(): string {
  const platform = globalThis.navigator?.platform ?? "";
  return platform.toLowerCase().includes("win") ? "desktop-windows" : "desktop-macos";
}

export async function register(base: string, input: RegisterInput): Promise<LoginResponse> {
  const { email, password, name, phoneNumber, countryCode, language, termsAccepted } = input;
  if (isNativeRuntime()) {
    return queuedNative(() =>
      ipc.authRegister(base, email, password, name, phoneNumber, countryCode, language, termsAccepted),
    );
  }
  await browserCall("POST", `${base}/api/auth/register`, null, {
    email,
    password,
    name,
    phoneNumber,
    countryCode,
    ...(language ? { language } : {}),
    termsAccepted,
    source: registrationSource(),
  });
  return login(base, email, password);
}

export function verifyEmailCode(
  base: string,
  accessToken: string | null,
  code: string,
): Promise<{ verified: boolean }> {
  return browserCall("POST", `${base}/api/auth/verify-email`, accessToken, { code });
}

export function resendEmailVerification(base: string, accessToken: string | null): Promise<{ resent: boolean }> {
  return browserCall("POST", `${base}/api/auth/verify-email/resend`, accessToken, {});
}

export async function requestPasswordReset(base: string, email: string): Promise<void> {
  if (isNativeRuntime()) return callNative(() => ipc.authForgotPassword(base, email));
  await browserCall("POST", `${base}/api/auth/forgot-password`, null, { email });
}

/** Inside the shell the native side uses its own stored refresh token; `refreshToken` is unused. */
export function refreshTokens(base: string, refreshToken?: string | null): Promise<RefreshResponse> {
  if (isNativeRuntime()) return queuedNative(() => ipc.authRefresh(base));
  if (!refreshToken) return Promise.reject(new ApiError(0, MISSING_REFRESH_TOKEN));
  return browserCall("POST", `${base}/api/auth/refresh`, null, { refreshToken });
}

export function me(base: string, accessToken: string): Promise<User> {
  if (isNativeRuntime()) return callNative(() => ipc.authMe(base, accessToken));
  return browserCall("GET", `${base}/api/auth/me`, accessToken);
}

export async function logout(base: string, accessToken?: string | null): Promise<void> {
  if (isNativeRuntime()) return queuedNative(() => ipc.authLogout(base, accessToken ?? null));
  if (!accessToken) return;
  const response = await send("POST", `${base}/api/auth/logout`, accessToken, "{}");
  if (response.ok) return;
  const body = await jsonBody(response);
  const error = isRecord(body) && isRecord(body.error) ? body.error : undefined;
  const message = typeof error?.message === "string" ? error.message : httpText(response.status);
  throw new ApiError(response.status, message);
}

// ---------------------------------------------------------------------------------------------
// Models, providers and preferences

function isUsageMode(value: unknown): value is UsageMode {
  return value === "SAAS" || value === "BYOK";
}

export async function fetchAIPreferences(base: string, accessToken: string): Promise<UserAIPreferences> {
  if (!isNativeRuntime()) return browserCall("GET", `${base}/api/user/preferences/ai`, accessToken);
  const read = await callNative(() => ipc.aiPreferences(base, accessToken));
  const { usageMode, ...rest } = read;
  return isUsageMode(usageMode) ? { ...rest, usageMode } : rest;
}

async function fetchCatalog(base: string, accessToken: string): Promise<DesktopProviderCatalogSnapshot> {
  if (isNativeRuntime()) {
    return callNative(() => ipc.modelsCatalog(base, accessToken, DESKTOP_CLIENT_ROLE));
  }
  const url = `${base}/api/models/catalog?clientRole=${DESKTOP_CLIENT_ROLE}`;
  const response = await send("GET", url, accessToken);
  const body = await jsonBody(response);
  if (!response.ok || body === undefined) throw parseModelSelectionError(body ?? null, response.status);
  return body as DesktopProviderCatalogSnapshot;
}

async function fetchLegacyProviders(base: string, accessToken: string): Promise<ProviderInfo[]> {
  if (isNativeRuntime()) {
    return (await callNative(() => ipc.modelsProviders(base, accessToken))).providers;
  }
  const response = await send("GET", `${base}/api/models/providers`, accessToken);
  if (!response.ok) throw new ApiError(response.status, httpText(response.status));
  const body: unknown = await response.json();
  return isRecord(body) && Array.isArray(body.providers) ? (body.providers as ProviderInfo[]) : [];
}

/** A catalogue provider as the pickers show it. */
export function providerFromCatalog(entry: DesktopProviderCatalogSnapshot["providers"][number]): ProviderInfo {
  const models = entry.models.map((m) => ({ value: m.id, label: m.name }));
  const preferred = entry.models.find((m) => m.defaultForProvider === true) ?? entry.models[0];
  const info: ProviderInfo = {
    provider: entry.provider,
    displayName: entry.displayName,
    isEnabled: entry.clientSupported === true && entry.globallyEnabled === true && models.length > 0,
    defaultModel: preferred?.id ?? "",
    models,
    globallyEnabled: entry.globallyEnabled,
    userConfigured: entry.userConfigured,
  };
  if (entry.unavailableReason) info.unavailableReason = entry.unavailableReason;
  return info;
}

/** The provider and model to select, given the list and a preferred pair. */
export function resolveSelection(
  providers: ProviderInfo[],
  preferredProvider: string | null | undefined,
  preferredModel: string | null | undefined,
): { provider: string | null; model: string | null } {
  const usable = providers.filter((p) => p.isEnabled && p.models.length > 0);
  const fallback = usable[0] ?? providers.find((p) => p.models.length > 0);
  const chosen = preferredProvider ? (usable.find((p) => p.provider === preferredProvider) ?? fallback) : fallback;
  if (chosen === undefined) return { provider: null, model: null };
  const offers = (value: string | null | undefined) => chosen.models.some((m) => m.value === value);
  let model: string | null = chosen.models[0]?.value ?? null;
  if (offers(chosen.defaultModel)) model = chosen.defaultModel;
  if (preferredModel && offers(preferredModel)) model = preferredModel;
  return { provider: chosen.provider, model };
}

export async function fetchProviders(base: string, accessToken: string): Promise<ProvidersResponse> {
  const [catalog, preferences] = await Promise.allSettled([
    fetchCatalog(base, accessToken),
    fetchAIPreferences(base, accessToken),
  ]);
  const saved = preferences.status === "fulfilled" ? preferences.value : undefined;
  if (catalog.status === "fulfilled") {
    const snapshot = catalog.value;
    const providers = snapshot.providers.map(providerFromCatalog);
    const byok = saved?.usageMode === "BYOK";
    const provider = byok ? snapshot.defaultProvider : (saved?.aiProvider ?? snapshot.defaultProvider);
    const model = byok ? snapshot.defaultModel : (saved?.aiModel ?? snapshot.defaultModel);
    const selection = resolveSelection(providers, provider, model);
    return { providers, selectedProvider: selection.provider, selectedModel: selection.model, source: "catalog" };
  }
  const providers = await fetchLegacyProviders(base, accessToken);
  const selection = resolveSelection(providers, saved?.aiProvider ?? null, saved?.aiModel ?? null);
  return { providers, selectedProvider: selection.provider, selectedModel: selection.model, source: "legacy" };
}

export async function switchModelSelection(
  base: string,
  accessToken: string,
  provider: string,
  model: string,
): Promise<ModelSelectionPreference> {
  if (isNativeRuntime() && provider !== "" && model !== "") {
    await callNative(() => ipc.updateModelSelection(base, accessToken, provider, model));
  } else {
    await putPreferences(base, accessToken, { aiProvider: provider, aiModel: model });
  }
  const read = await fetchAIPreferences(base, accessToken);
  const answer: ModelSelectionPreference = {
    provider: read.aiProvider ?? provider,
    model: read.aiModel ?? model,
  };
  if (read.usageMode !== undefined) answer.usageMode = read.usageMode;
  return answer;
}

export async function updateUsageMode(base: string, accessToken: string, usageMode: UsageMode): Promise<void> {
  if (isNativeRuntime()) return callNative(() => ipc.updateUsageMode(base, accessToken, usageMode));
  return putPreferences(base, accessToken, { usageMode });
}

/** Always the page's own request: the language preference has no native command. */
export function updateUserLanguagePreference(base: string, accessToken: string, language: string): Promise<void> {
  return putPreferences(base, accessToken, { language });
}

// ---------------------------------------------------------------------------------------------
// API keys and conversations

export async function fetchStoredApiKeys(base: string, accessToken: string): Promise<StoredApiKeyEntry[]> {
  const reply: unknown = isNativeRuntime()
    ? await callNative(() => ipc.apiKeysList(base, accessToken))
    : await browserCall("GET", `${base}/api/user/api-keys`, accessToken);
  return isRecord(reply) && Array.isArray(reply.apiKeys) ? (reply.apiKeys as StoredApiKeyEntry[]) : [];
}

export function fetchChatConversations(
  base: string,
  accessToken: string,
  limit = 50,
  ownerSurface = "desktop",
): Promise<ServerConversationsResponse> {
  if (isNativeRuntime()) {
    return callNative(() => ipc.chatConversations<ServerConversationsResponse>(base, accessToken, limit, ownerSurface));
  }
  const query = new URLSearchParams({ page: "1", limit: String(limit) });
  if (ownerSurface !== "") query.set("ownerSurface", ownerSurface);
  return browserCall("GET", `${base}/api/chat/conversations?${query.toString()}`, accessToken);
}

export async function deleteChatConversation(base: string, accessToken: string, conversationId: string): Promise<void> {
  if (isNativeRuntime()) {
    return callNative(() => ipc.chatDeleteConversation(base, accessToken, conversationId));
  }
  const url = `${base}/api/chat/conversations/${encodeURIComponent(conversationId)}`;
  const response = await send("DELETE", url, accessToken);
  if (response.ok) return;
  throw envelopeError(response.status, await jsonBody(response));
}
