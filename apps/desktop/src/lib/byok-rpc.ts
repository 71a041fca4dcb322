// Request and reply over the gateway WebSocket for the bring-your-own-key requests: each request
// registers a one-shot waiter under a fresh id before it is sent, and the dispatcher hands every
// inbound message to `handleByokRpcEvent` before its type switch, so a reply (or an "error" that
// answers a request) settles only its waiter.
import { isKnownByokProvider } from "@kestrovale/shared/byok/providers";
import type { MultiFieldByokConfig } from "@kestrovale/shared/byok/types";

import { isJsonObject, readNumber, readText, type JsonObject } from "./gateway/gateway-message";
import { sendWorkspaceRuntimeMessage } from "./gateway/gateway-send";

const TIMED_OUT = "BYOK request timed out";
const FAILED = "BYOK request failed";
const FAILURE_TYPES: readonly string[] = ["error", "api.keys.error", "api_keys.error"];
const REPLY_PREFIXES: readonly string[] = ["api.keys.", "api_keys.", "byok.model.verify"];

/** A failed key request: the gateway's text, with its code when it gave one. */
export class ByokRpcError extends Error {
  readonly code: string | undefined;
  constructor(message: string, code?: string) {
    super(message);
    this.name = "ByokRpcError";
    this.code = code;
  }
}

interface Waiter {
  resolve: (data: unknown) => void;
  reject: (error: Error) => void;
  timer: ReturnType<typeof setTimeout>;
}

const waiters = new Map<string, Waiter>();

function newRequestId(prefix: string): string {
  return `${prefix}-${crypto.randomUUID()}`;
}

function settle(requestId: string): Waiter | undefined {
  const waiter = waiters.get(requestId);
  if (waiter === undefined) return undefined;
  waiters.delete(requestId);
  clearTimeout(waiter.timer);
  return waiter;
}

/**
 * Sends {type, requestId, data} and resolves with the reply's data; fails with the gateway's
 * error, the send error, or "BYOK request timed out" after `timeoutMs`.
 */
export function sendByokRequest(
  type: string,
  prefix: string,
  data: JsonObject | undefined,
  timeoutMs: number,
): Promise<unknown> {
  const requestId = newRequestId(prefix);
  const reply = new Promise<unknown>((resolve, reject) => {
    const timer = setTimeout(() => {
      if (settle(requestId) !== undefined) reject(new ByokRpcError(TIMED_OUT));
    }, timeoutMs);
    waiters.set(requestId, { resolve, reject, timer });
  });
  const message = data === undefined ? { type, requestId } : { type, requestId, data };
  sendWorkspaceRuntimeMessage(message).catch((error: unknown) => {
    settle(requestId)?.reject(error instanceof Error ? error : new Error(String(error)));
  });
  return reply;
}

export function hasPendingByokRequest(requestId: string): boolean {
  return waiters.has(requestId);
}

export interface ByokRpcEvent {
  type: string;
  requestId?: string;
  data?: unknown;
  error?: unknown;
}

function failureOf(event: ByokRpcEvent): ByokRpcError {
  const error = isJsonObject(event.error) ? event.error : {};
  const data = isJsonObject(event.data) ? event.data : {};
  const text = readText(error.message) ?? readText(data.error) ?? readText(data.message) ?? FAILED;
  return new ByokRpcError(text, readText(error.code) ?? undefined);
}

/** Settles the waiter the message answers and claims it; any other message is not claimed. */
export function handleByokRpcEvent(event: ByokRpcEvent): boolean {
  if (event.requestId === undefined || !waiters.has(event.requestId)) return false;
  const failed = FAILURE_TYPES.includes(event.type);
  if (!failed && !REPLY_PREFIXES.some((prefix) => event.type.startsWith(prefix))) return false;
  const waiter = settle(event.requestId);
  if (failed) waiter?.reject(failureOf(event));
  else waiter?.resolve(event.data ?? null);
  return true;
}

// ---------------------------------------------------------------------------------------------
// The six key requests. Each refuses what it can before sending and reads its own reply.

const STANDARD_LIMIT_MS = 15_000;
const DISCOVERY_LIMIT_MS = 30_000;
const VERIFY_LIMIT_MS = 20_000;
const KEY_REQUIRED = "API key is required";
const MODEL_REQUIRED = "Model is required";

export interface StoredByokKey {
  provider: string;
  masked?: string;
}

export interface DiscoveredModel {
  id: string;
  name?: string;
}

export interface DiscoverModelsResult {
  models: DiscoveredModel[];
  provider: string;
  baseUrl?: string;
  fallbackUsed?: boolean;
}

export type ModelHealthStatus = "healthy" | "rejected" | "rate_limited" | "timeout" | "error";

export interface VerifyByokModelResult {
  provider: string;
  baseUrl?: string;
  model: string;
  status: ModelHealthStatus;
  statusCode?: number;
  message?: string;
  timestamp?: string;
}

export interface ByokEndpointRequest {
  provider: string;
  baseUrl?: string;
  customHeaders?: Record<string, string>;
}

const HEALTH_STATUSES: readonly ModelHealthStatus[] = ["healthy", "rejected", "rate_limited", "timeout", "error"];

const asObject = (value: unknown): JsonObject => (isJsonObject(value) ? value : {});

/** The endpoint fields of a request: the base URL when not blank, the headers when there are any. */
function endpointFields({ baseUrl, customHeaders }: ByokEndpointRequest): JsonObject {
  const fields: JsonObject = {};
  if (baseUrl !== undefined && baseUrl.trim() !== "") fields.baseUrl = baseUrl;
  if (customHeaders !== undefined && Object.keys(customHeaders).length > 0) fields.customHeaders = customHeaders;
  return fields;
}

function maskedOf(reply: unknown): string | undefined {
  return readText(asObject(reply).masked) ?? undefined;
}

/** The stored keys of the providers this desktop knows, with their masked previews. */
export async function listApiKeys(): Promise<StoredByokKey[]> {
  const reply = asObject(await sendByokRequest("api_keys.list", "api-keys-list", undefined, STANDARD_LIMIT_MS));
  const keys = Array.isArray(reply.keys) ? reply.keys : [];
  return keys.filter(isJsonObject).flatMap((key) => {
    if (!isKnownByokProvider(key.provider)) return [];
    const masked = readText(key.masked);
    return [masked === null ? { provider: key.provider } : { provider: key.provider, masked }];
  });
}

/** Stores `apiKey` for `provider` on the gateway; resolves with its masked preview. */
export async function storeApiKey(provider: string, apiKey: string): Promise<string | undefined> {
  if (apiKey.trim() === "") throw new ByokRpcError(KEY_REQUIRED);
  const data = { provider, apiKey };
  return maskedOf(await sendByokRequest("api_keys.store", "api-keys-store", data, STANDARD_LIMIT_MS));
}

/** Stores the credentials of a provider that needs several fields; resolves with the masked preview. */
export async function storeMultiFieldBYOKKey(config: MultiFieldByokConfig): Promise<string | undefined> {
  const data: JsonObject = { ...config };
  return maskedOf(await sendByokRequest("api_keys.storeMultiField", "api-keys-store-multi", data, STANDARD_LIMIT_MS));
}

export async function deleteApiKey(provider: string): Promise<void> {
  await sendByokRequest("api_keys.delete", "api-keys-delete", { provider }, STANDARD_LIMIT_MS);
}

/** Asks the provider, through the gateway and the stored key, which models it serves. */
export async function discoverModels(request: ByokEndpointRequest): Promise<DiscoverModelsResult> {
  const data = { provider: request.provider, ...endpointFields(request) };
  const reply = asObject(
    await sendByokRequest("api_keys.discover_models", "api-keys-discover", data, DISCOVERY_LIMIT_MS),
  );
  const models = (Array.isArray(reply.models) ? reply.models : []).filter(isJsonObject).flatMap((entry) => {
    const id = readText(entry.id);
    if (id === null) return [];
    const name = readText(entry.name);
    return [name === null ? { id } : { id, name }];
  });
  const result: DiscoverModelsResult = { models, provider: readText(reply.provider) ?? request.provider };
  const baseUrl = readText(reply.baseUrl);
  if (baseUrl !== null) result.baseUrl = baseUrl;
  if (typeof reply.fallbackUsed === "boolean") result.fallbackUsed = reply.fallbackUsed;
  return result;
}

/** Sends a tiny request to `model` through the stored key and reports how the provider answered. */
export async function verifyByokModel(
  request: ByokEndpointRequest & { model: string },
): Promise<VerifyByokModelResult> {
  if (request.model.trim() === "") throw new ByokRpcError(MODEL_REQUIRED);
  const data = { provider: request.provider, model: request.model, ...endpointFields(request) };
  const reply = asObject(await sendByokRequest("byok.model.verify", "byok-model-verify", data, VERIFY_LIMIT_MS));
  const status = HEALTH_STATUSES.find((s) => s === reply.status) ?? "error";
  const result: VerifyByokModelResult = {
    provider: readText(reply.provider) ?? request.provider,
    model: readText(reply.model) ?? request.model,
    status,
  };
  const baseUrl = readText(reply.baseUrl);
  if (baseUrl !== null) result.baseUrl = baseUrl;
  const statusCode = readNumber(reply.statusCode);
  if (statusCode !== null) result.statusCode = statusCode;
  const message = readText(reply.message);
  if (message !== null) result.message = message;
  const timestamp = readText(reply.timestamp);
  if (timestamp !== null) result.timestamp = timestamp;
  return result;
}
