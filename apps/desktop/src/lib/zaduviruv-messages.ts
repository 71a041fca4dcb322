// The gateway's cost-control messages: preflight estimates, savings summaries, hard-cap states,
// and the balance, quota and daily-cost notices that land in the chat's timeline.
import { t } from "@lingui/core/macro";

import { useConnectionStore } from "../stores/connection-store";
import { useTimelineStore } from "../stores/timeline-store";
import {
  useZaduviruvStore,
  type HardCapState,
  type PreflightEstimate,
  type SavingsSummary,
} from "../stores/zaduviruv-store";
import { isJsonObject, readNumber, readText, type JsonObject } from "./gateway/gateway-message";

const isFiniteNumber = (value: unknown): value is number => readNumber(value) !== null;
const isCapValue = (value: unknown) => value === null || isFiniteNumber(value);

/** A hard-cap state when every field has its type; anything else is null. */
export function parseHardCapState(value: unknown): HardCapState | null {
  if (!isJsonObject(value)) return null;
  const { sessionUsedCents, sessionCapCents, dailyUsedCents, dailyCapCents, blocked, behavior } = value;
  if (!isFiniteNumber(sessionUsedCents) || !isFiniteNumber(dailyUsedCents)) return null;
  if (!isCapValue(sessionCapCents) || !isCapValue(dailyCapCents)) return null;
  if (typeof blocked !== "boolean" || (behavior !== "warn" && behavior !== "block")) return null;
  return {
    sessionUsedCents,
    sessionCapCents: sessionCapCents as number | null,
    dailyUsedCents,
    dailyCapCents: dailyCapCents as number | null,
    blocked,
    behavior,
  };
}

function parseTopSaving(value: unknown): SavingsSummary["topSavings"][number] | null {
  if (!isJsonObject(value)) return null;
  const { conversationId, title, savingsUSD } = value;
  if (typeof conversationId !== "string" || !isFiniteNumber(savingsUSD)) return null;
  if (title !== null && typeof title !== "string") return null;
  return { conversationId, title, savingsUSD };
}

/** A savings summary when every field has its type; anything else is null. */
export function parseSavingsSummary(value: unknown): SavingsSummary | null {
  if (!isJsonObject(value)) return null;
  const { windowDays, totalSavingsUSD, totalEstimatedCostUSD, totalSuggestedCostUSD } = value;
  const { conversationCount, generatedAtMs, topSavings } = value;
  if (windowDays !== 7 && windowDays !== 30) return null;
  const numbers = [totalSavingsUSD, totalEstimatedCostUSD, totalSuggestedCostUSD, conversationCount, generatedAtMs];
  if (!numbers.every(isFiniteNumber) || !Array.isArray(topSavings)) return null;
  const rows = topSavings.map(parseTopSaving);
  if (rows.some((row) => row === null)) return null;
  return {
    windowDays,
    totalSavingsUSD: totalSavingsUSD as number,
    totalEstimatedCostUSD: totalEstimatedCostUSD as number,
    totalSuggestedCostUSD: totalSuggestedCostUSD as number,
    conversationCount: conversationCount as number,
    generatedAtMs: generatedAtMs as number,
    topSavings: rows as SavingsSummary["topSavings"],
  };
}

const dollars = (cents: number) => `$${(cents / 100).toFixed(2)}`;

/** The text of a "cost.warning": the amounts when both are known, else the generic line. */
export function costWarningText(payload: JsonObject): string {
  const used = readNumber(payload.usedCents);
  const cap = readNumber(payload.capCents);
  if (used === null || cap === null) return t`Daily AI cost cap warning: you are near today's usage cap.`;
  const given = readNumber(payload.percentage);
  const percentage = Math.round(given ?? (cap > 0 ? (used / cap) * 100 : 80));
  const usedText = dollars(used);
  const capText = dollars(cap);
  return t`Daily AI cost cap warning: ${usedText} of ${capText} used (${percentage}%).`;
}

function notice(variant: "error" | "info", text: string): void {
  useTimelineStore.getState().appendSystemNotice({ variant, text });
  if (variant === "error") useConnectionStore.getState().setError(text);
}

/** Applies one cost-control message (its payload already merged with its data). */
export function handleCostControlMessage(type: string, payload: JsonObject): void {
  const store = useZaduviruvStore.getState();
  switch (type) {
    case "ai.preflight.estimate.result":
      store.setEstimate(payload as unknown as PreflightEstimate);
      return;
    case "ai.preflight.estimate.error":
      store.clearEstimate();
      return;
    case "ai.zaduviruv.savings.result": {
      const summary = parseSavingsSummary(payload.summary);
      if (summary === null) store.setSavingsLoading(false);
      else store.setSavings(summary);
      return;
    }
    case "ai.zaduviruv.hardcap.state":
    case "ai.zaduviruv.hardcap.hit": {
      const state = parseHardCapState(payload.state ?? payload.budget);
      if (state !== null) store.setHardCap(state);
      return;
    }
    case "balance_error":
      notice(
        "error",
        readText(payload.message) ??
          readText(payload.error) ??
          "Billing check failed. Please review your plan or balance.",
      );
      return;
    case "balance_warning":
      notice("info", readText(payload.message) ?? t`Your Kestrovale balance is running low.`);
      return;
    case "quota.exhausted":
      notice("error", readText(payload.reason) ?? t`No fast requests remaining.`);
      return;
    case "cost.warning":
      notice("info", costWarningText(payload));
      return;
  }
}
