// Request and reply over the gateway WebSocket for the bring-your-own-key requests: each request
// registers a one-shot waiter under a fresh id before it is sent, and the dispatcher hands every
// inbound message to `handleByokRpcEvent` before its type switch, so a reply (or an "error" that
// answers a request) settles only its waiter.
import { isJsonObject, readText, type JsonObject } from "./gateway/gateway-message";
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
