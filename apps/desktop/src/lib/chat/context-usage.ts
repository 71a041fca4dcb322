// The context window report that answers and "context.usage.update" messages carry.
import { useContextUsageStore, type ContextUsage } from "../../stores/context-usage-store";
import { isJsonObject, isText, readText, type JsonObject } from "../gateway/gateway-message";

const isNumber = (value: unknown): value is number => typeof value === "number";

/** The payload's `contextUsage` when it has every field the badge needs; the policy is not checked. */
export function readContextUsage(payload: JsonObject): ContextUsage | null {
  const usage = payload.contextUsage;
  if (!isJsonObject(usage) || !isJsonObject(usage.segments)) return null;
  const { usedTokens, budgetTokens, percent, model, provider, state, segments } = usage;
  const { systemPrompt, tools, history, currentTurn } = segments;
  if (![usedTokens, budgetTokens, percent, systemPrompt, tools, history, currentTurn].every(isNumber)) return null;
  if (![model, provider, state].every(isText)) return null;
  return usage as unknown as ContextUsage;
}

/** Keeps the payload's usage for the conversation it names; anything less changes nothing. */
export function storeContextUsage(payload: JsonObject): void {
  const usage = readContextUsage(payload);
  const conversationId = readText(payload.conversationId);
  if (usage === null || conversationId === null) return;
  useContextUsageStore.getState().setForConversation(conversationId, usage);
}
