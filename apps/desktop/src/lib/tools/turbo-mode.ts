// The handlers of the gateway's five turbo-mode messages: they record the mode and show what the
// gateway approved or blocked on its own.
import { useConnectionStore } from "../../stores/connection-store";
import { useTimelineStore } from "../../stores/timeline-store";
import { useTurboStore, type TurboModeConfig } from "../../stores/turbo-store";
import { isJsonObject, readText, type JsonObject } from "../gateway/gateway-message";

const TURBO_REQUEST_FAILED = "Turbo mode request failed.";

function readConfig(value: unknown): TurboModeConfig | null {
  return isJsonObject(value) ? (value as TurboModeConfig) : null;
}

/** A short "tool path" or "tool command" text for a turbo message's operation. */
export function turboOperationSummary(operation: unknown): string | undefined {
  const text = readText(operation);
  if (text !== null) return text;
  if (!isJsonObject(operation)) return undefined;
  const toolName = readText(operation.toolName) ?? readText(operation.tool);
  const path = readText(operation.path) ?? readText(operation.file);
  const command = readText(operation.command);
  if (toolName !== null && path !== null) return `${toolName} ${path}`;
  if (toolName !== null && command !== null) return `${toolName} ${command}`;
  return toolName ?? path ?? command ?? undefined;
}

export function handleTurboModeStatus(payload: JsonObject): void {
  useTurboStore.getState().hydrate(payload.enabled === true, readConfig(payload.config));
}

export function handleTurboModeConfigUpdated(payload: JsonObject): void {
  const enabled = typeof payload.enabled === "boolean" ? payload.enabled : undefined;
  useTurboStore.getState().applyConfig(readConfig(payload.config), enabled);
}

export function handleTurboModeAutoApproved(payload: JsonObject): void {
  const summary = turboOperationSummary(payload.operation);
  useTurboStore.getState().noteAutoApproved(summary);
  const text = summary === undefined ? "Turbo auto-approved an operation." : `Turbo auto-approved: ${summary}`;
  useTimelineStore.getState().appendSystemNotice({ variant: "info", text });
}

export function handleTurboModeBlocked(payload: JsonObject): void {
  const reason = readText(payload.reason) ?? turboOperationSummary(payload.operation);
  useTurboStore.getState().noteBlocked(reason);
  const text = reason === undefined ? "Turbo blocked an unsafe operation." : `Turbo blocked: ${reason}`;
  useTimelineStore.getState().appendSystemNotice({ variant: "info", text });
}

/** `message` is the whole message: its own "error" wins over the payload's. */
export function handleTurboModeError(message: JsonObject, payload: JsonObject): void {
  const text = readText(message.error) ?? readText(payload.error) ?? TURBO_REQUEST_FAILED;
  useConnectionStore.getState().setError(text);
  useTimelineStore.getState().appendSystemNotice({ variant: "error", text });
}
