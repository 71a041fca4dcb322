// The tool lifecycle of the activity feed: the gateway's tool execution reports and the desktop's
// own tool calls turn into one tool entity per tool id.
import { useActivityStore, type ToolActivity, type ToolActivityStatus } from "../stores/activity-store";
import { useSessionStore } from "../stores/session-store";
import { previewText, readExecutionTime, scopeOf } from "./activity-normalizers";
import { readText, type JsonObject } from "./gateway/gateway-message";

export const RESULT_PREVIEW_LIMIT = 400;

const currentConversation = () => useSessionStore.getState().conversationId;

/** A tool report's identity: its id (`toolId`, `toolCallId`, `requestId`) and its name. */
function readToolIdentity(payload: JsonObject): { toolId: string; name: string } | null {
  const toolId = readText(payload.toolId) ?? readText(payload.toolCallId) ?? readText(payload.requestId);
  const name = readText(payload.toolName) ?? readText(payload.tool) ?? readText(payload.name);
  return toolId === null || name === null ? null : { toolId, name };
}

function resultPreviewOf(payload: JsonObject): string | undefined {
  return previewText(payload.result ?? payload.data)?.slice(0, RESULT_PREVIEW_LIMIT);
}

function fullToolEntity(payload: JsonObject, toolId: string, name: string, status: ToolActivityStatus): ToolActivity {
  const entity: ToolActivity = {
    id: `tool:${toolId}`,
    ts: Date.now(),
    ...scopeOf(payload, currentConversation()),
    kind: "tool",
    toolId,
    name,
    status,
  };
  const args = previewText(payload.args ?? payload.arguments);
  if (args !== undefined) entity.argsPreview = args;
  const result = resultPreviewOf(payload);
  if (result !== undefined) entity.resultPreview = result;
  if (payload.diffData !== undefined) entity.diffData = payload.diffData;
  const time = readExecutionTime(payload);
  if (time !== undefined) entity.executionTimeMs = time;
  return entity;
}

function failureText(payload: JsonObject): string | undefined {
  return readText(payload.error) ?? readText(payload.message) ?? readText(payload.statusMessage) ?? undefined;
}

/** One report of the tool lifecycle: running upserts the whole entity, an outcome patches it. */
export function reportToolLifecycle(payload: JsonObject, status: ToolActivityStatus): void {
  const identity = readToolIdentity(payload);
  if (identity === null) return;
  const { toolId, name } = identity;
  const store = useActivityStore.getState();
  const known = store.items.some((item) => item.kind === "tool" && item.toolId === toolId);
  if (status === "running" || !known) {
    const entity = fullToolEntity(payload, toolId, name, status);
    if (status === "failed") {
      const error = failureText(payload);
      if (error !== undefined) entity.errorMessage = error;
    }
    store.upsert(entity);
    return;
  }
  const update: Parameters<typeof store.applyToolStatusUpdate>[0] = { toolId, status };
  if (status === "failed") {
    const error = failureText(payload);
    if (error !== undefined) update.errorMessage = error;
  }
  const result = resultPreviewOf(payload);
  if (result !== undefined) update.resultPreview = result;
  if (payload.diffData !== undefined) update.diffData = payload.diffData;
  const time = readExecutionTime(payload);
  if (time !== undefined) update.executionTimeMs = time;
  store.applyToolStatusUpdate(update);
}
