// Streamed answers and relayed conversation messages (being filled in).
import type { JsonObject } from "./gateway-message";
import type { JotaiStore } from "./ws-dispatch";

export function handleUserMessage(_payload: JsonObject): void {}
export function handleSyncedConversationMessage(_payload: JsonObject): void {}
export function handleStreamStart(_payload: JsonObject, _store: JotaiStore): void {}
export function handleStreamChunk(_payload: JsonObject, _store: JotaiStore): void {}
export function handleStreamComplete(_payload: JsonObject, _store: JotaiStore): void {}
export function handleStreamError(_payload: JsonObject, _store: JotaiStore): void {}
export function handleWorkflowPhase(_type: string, _payload: JsonObject): void {}
export function handleQueuePosition(_payload: JsonObject): void {}
