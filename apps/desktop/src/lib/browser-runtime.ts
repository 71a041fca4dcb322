// The browser runner of the tool road: carries the agent's browser tools to the native browser
// commands, reshapes their answers into the tool-call response, and records each session and
// action in the browser automation store. Every session comes from the agent; the user starts none.
import {
  useBrowserAutomationStore,
  type BrowserActionKind,
  type BrowserActionRecord,
} from "../stores/browser-automation-store";
import {
  browserClick,
  browserCloseSession,
  browserCreateSession,
  browserGetElements,
  browserNavigate,
  browserScreenshot,
  browserType,
  type BrowserCommandResult,
} from "../types/native-ipc";
import { isJsonObject, readText, type JsonObject } from "./gateway/gateway-message";
import type { ToolCallRequest, ToolCallResponse } from "./tool-executor";

type BrowserCommand = (args: JsonObject) => Promise<BrowserCommandResult>;

// The agent's arguments reach the native record as it wrote them; the native side reads and
// checks them, so the wrappers' argument types are not enforced here.
const passThrough =
  <T>(wrapper: (args: T) => Promise<BrowserCommandResult>): BrowserCommand =>
  (args) =>
    wrapper(args as unknown as T);

interface ToolRoute {
  command: BrowserCommand;
  kind: BrowserActionKind;
  /** The argument whose text summarises the action; the tool name when absent. */
  summaryArg?: string;
}

// "web_screenshot" with a session screenshots it; without one it runs the one-shot sequence.
const WEB_SCREENSHOT: ToolRoute = { command: passThrough(browserScreenshot), kind: "screenshot", summaryArg: "url" };

const TOOL_ROUTES: Readonly<Record<string, ToolRoute>> = {
  browser_open: { command: passThrough(browserCreateSession), kind: "eval" },
  browser_create_session: { command: passThrough(browserCreateSession), kind: "eval" },
  browser_navigate: { command: passThrough(browserNavigate), kind: "navigate", summaryArg: "url" },
  browser_screenshot: { command: passThrough(browserScreenshot), kind: "screenshot" },
  web_screenshot: WEB_SCREENSHOT,
  browser_click: { command: passThrough(browserClick), kind: "click", summaryArg: "selector" },
  browser_type: { command: passThrough(browserType), kind: "type", summaryArg: "selector" },
  browser_get_elements: { command: passThrough(browserGetElements), kind: "eval" },
  browser_close: { command: passThrough(browserCloseSession), kind: "close" },
  browser_close_session: { command: passThrough(browserCloseSession), kind: "close" },
};

const PENDING_PREFIX = "pending-";

function respond(
  request: ToolCallRequest,
  outcome: { success: true; result: unknown } | { success: false; error: string },
) {
  const response: ToolCallResponse = {
    type: "tool_call_response",
    requestId: request.requestId,
    success: outcome.success,
  };
  if (outcome.success) response.result = outcome.result;
  else response.error = outcome.error;
  return response;
}

/** Only the fields that are present, in the order of `keys`. */
function pick(source: JsonObject, keys: readonly string[]): JsonObject {
  const picked: JsonObject = {};
  for (const key of keys) if (source[key] !== undefined) picked[key] = source[key];
  return picked;
}

/** The response result of `tool` from its command's result. */
export function normalizeBrowserResult(tool: string, raw: unknown): unknown {
  const result = isJsonObject(raw) ? raw : {};
  switch (tool) {
    case "browser_open":
    case "browser_create_session":
      return pick({ sessionId: result.sessionId ?? result.id }, ["sessionId"]);
    case "browser_navigate":
      return pick(result, ["title", "url"]);
    case "browser_screenshot":
    case "web_screenshot":
      return pick(result, ["screenshot", "dimensions", "title", "url"]);
    case "browser_click":
      return { clicked: true };
    case "browser_type":
      return { typed: true };
    case "browser_get_elements":
      return {
        elements: Array.isArray(result.elements) ? result.elements : [],
        suggestions: Array.isArray(result.suggestions) ? result.suggestions : [],
      };
    case "browser_close":
    case "browser_close_session":
      return { closed: true };
    default:
      return raw;
  }
}

/** Adds the entry `id` for the request unless it is already listed. */
export function upsertSessionForRequest(id: string, request: ToolCallRequest): void {
  const store = useBrowserAutomationStore.getState();
  if (store.sessions.some((s) => s.id === id)) return;
  const now = Date.now();
  store.upsert({
    id,
    conversationId: request.conversationId ?? null,
    targetSession: request.targetSession ?? null,
    status: "starting",
    url: readText(request.args.url),
    title: null,
    startedAt: now,
    updatedAt: now,
    actions: [],
  });
}

/** Moves the entry `currentId`, actions included, to `resolvedId` and marks it active. */
export function promotePendingSession(currentId: string, resolvedId: string, request: ToolCallRequest): void {
  const store = useBrowserAutomationStore.getState();
  const current = store.sessions.find((s) => s.id === currentId);
  if (currentId === resolvedId || current === undefined) return;
  store.remove(currentId);
  store.upsert({
    ...current,
    id: resolvedId,
    conversationId: current.conversationId ?? request.conversationId ?? null,
    targetSession: current.targetSession ?? request.targetSession ?? null,
    status: "active",
  });
}

function makeAction(request: ToolCallRequest, route: ToolRoute): BrowserActionRecord {
  const summary = (route.summaryArg === undefined ? null : readText(request.args[route.summaryArg])) ?? request.tool;
  return { id: request.requestId, kind: route.kind, summary, status: "running", startedAt: Date.now() };
}

/** Records the start of the request's action in the entry `id`, creating the entry when needed. */
function beginAction(id: string, request: ToolCallRequest, route: ToolRoute): void {
  upsertSessionForRequest(id, request);
  const store = useBrowserAutomationStore.getState();
  store.appendAction(id, makeAction(request, route));
  store.setStatus(id, "action-running");
}

function failAction(id: string, request: ToolCallRequest, error: string): ToolCallResponse {
  const store = useBrowserAutomationStore.getState();
  store.resolveAction(id, request.requestId, "failed", error);
  store.setStatus(id, "failed", error);
  return respond(request, { success: false, error });
}

function succeedAction(id: string, request: ToolCallRequest, result: unknown): ToolCallResponse {
  const store = useBrowserAutomationStore.getState();
  store.resolveAction(id, request.requestId, "succeeded");
  store.setStatus(id, "active");
  return respond(request, { success: true, result });
}

const failureOf = (answer: BrowserCommandResult, fallback: string) => readText(answer.error) ?? fallback;

/**
 * The "web_screenshot" of a page without a session: a headless session opened for it, a
 * screenshot, and the session closed again whatever the screenshot gave.
 */
export async function executeOneShotScreenshot(request: ToolCallRequest): Promise<ToolCallResponse> {
  const url = readText(request.args.url);
  if (url === null)
    return respond(request, { success: false, error: "web_screenshot requires url when no browser session exists" });
  const pendingId = `${PENDING_PREFIX}${request.requestId}`;
  beginAction(pendingId, request, WEB_SCREENSHOT);

  const browserType = readText(request.args.browserType) ?? "chromium";
  const created = await browserCreateSession({ url, headless: true, browserType });
  if (!created.success)
    return failAction(pendingId, request, failureOf(created, "desktop browser session failed to start"));
  const sessionId = isJsonObject(created.result) ? readText(created.result.sessionId) : null;
  if (sessionId === null)
    return respond(request, { success: false, error: "desktop browser session did not return a sessionId" });
  promotePendingSession(pendingId, sessionId, request);

  try {
    const shot = await passThrough(browserScreenshot)({ sessionId, fullPage: request.args.fullPage ?? true });
    if (!shot.success) return failAction(sessionId, request, failureOf(shot, "desktop browser screenshot failed"));
    return succeedAction(sessionId, request, normalizeBrowserResult("web_screenshot", shot.result));
  } finally {
    await browserCloseSession({ sessionId }).catch(() => undefined);
    const store = useBrowserAutomationStore.getState();
    if (store.sessions.find((s) => s.id === sessionId)?.status !== "failed") store.setStatus(sessionId, "completed");
  }
}

/** Runs one browser tool call; throws only when a native command call itself is rejected. */
export async function executeBrowserTool(request: ToolCallRequest, _workspace: string): Promise<ToolCallResponse> {
  const sessionArg = readText(request.args.sessionId);
  if (request.tool === "web_screenshot" && sessionArg === null) return executeOneShotScreenshot(request);
  const route = TOOL_ROUTES[request.tool];
  if (route === undefined)
    return respond(request, { success: false, error: `unsupported desktop browser tool: ${request.tool}` });

  const storeId = sessionArg ?? `${PENDING_PREFIX}${request.requestId}`;
  beginAction(storeId, request, route);
  const answer = await route.command(request.args);
  if (!answer.success) return failAction(storeId, request, failureOf(answer, "desktop browser command failed"));

  const result = normalizeBrowserResult(request.tool, answer.result);
  const resolvedId = (isJsonObject(result) ? readText(result.sessionId) : null) ?? storeId;
  promotePendingSession(storeId, resolvedId, request);
  return succeedAction(resolvedId, request, result);
}
