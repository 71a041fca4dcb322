import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useConnectionStore } from "../stores/connection-store";
import { useTimelineStore } from "../stores/timeline-store";
import { useZaduviruvStore } from "../stores/zaduviruv-store";
import { installFakeBridge } from "../test/fake-bridge";
import { dispatchWsEvent, resetWsResumeState } from "./ws-dispatch";

const receive = (data: object) => dispatchWsEvent({ kind: "message", data });
const notices = () =>
  useTimelineStore
    .getState()
    .items.filter((item) => item.kind === "system-notice")
    .map((item) => (item.kind === "system-notice" ? [item.variant, item.text] : []));

const VALID_CAP = {
  sessionUsedCents: 612,
  sessionCapCents: 500,
  dailyUsedCents: 20,
  dailyCapCents: 50,
  blocked: true,
  behavior: "block",
};
const SUMMARY = {
  windowDays: 7,
  totalSavingsUSD: 0.004,
  totalEstimatedCostUSD: 1,
  totalSuggestedCostUSD: 0.9,
  conversationCount: 1,
  generatedAtMs: 5,
  topSavings: [{ conversationId: "abcdefghijk", title: null, savingsUSD: 0.004 }],
};

beforeEach(() => {
  installFakeBridge();
});

afterEach(() => {
  resetWsResumeState();
  useTimelineStore.getState().reset();
  useConnectionStore.getState().reset();
  useZaduviruvStore.setState(useZaduviruvStore.getInitialState(), true);
});

describe("cost-control messages", () => {
  it("keeps an estimate until an error clears it", () => {
    receive({ type: "ai.preflight.estimate.result", data: { estimatedCostUSD: 0.012, suggested: { model: "m" } } });
    expect(useZaduviruvStore.getState().estimate).toMatchObject({ estimatedCostUSD: 0.012, suggested: { model: "m" } });
    receive({ type: "ai.preflight.estimate.error", error: "x" });
    expect(useZaduviruvStore.getState().estimate).toBeNull();
  });

  it("takes a valid hard-cap state from state or budget and ignores an invalid one", () => {
    receive({ type: "ai.zaduviruv.hardcap.state", state: VALID_CAP });
    expect(useZaduviruvStore.getState().hardCap).toEqual(VALID_CAP);
    receive({ type: "ai.zaduviruv.hardcap.hit", budget: { ...VALID_CAP, sessionCapCents: null, blocked: false } });
    expect(useZaduviruvStore.getState().hardCap).toMatchObject({ sessionCapCents: null, blocked: false });
    for (const bad of [{ behavior: "stop" }, { dailyCapCents: "50" }, { blocked: 1 }]) {
      receive({ type: "ai.zaduviruv.hardcap.state", state: { ...VALID_CAP, ...bad } });
      expect(useZaduviruvStore.getState().hardCap).toMatchObject({ blocked: false });
    }
  });

  it("stores a valid savings summary and only ends loading for an invalid one", () => {
    useZaduviruvStore.getState().setSavingsLoading(true);
    receive({ type: "ai.zaduviruv.savings.result", summary: { ...SUMMARY, windowDays: 14 } });
    expect(useZaduviruvStore.getState()).toMatchObject({ savings: null, savingsLoading: false });
    useZaduviruvStore.getState().setSavingsLoading(true);
    receive({ type: "ai.zaduviruv.savings.result", summary: SUMMARY });
    expect(useZaduviruvStore.getState()).toMatchObject({ savings: SUMMARY, savingsLoading: false });
  });

  it("adds the balance, quota and cost notices; the error ones also set the connection error", () => {
    receive({ type: "cost.warning", usedCents: 800, capCents: 1000 });
    receive({ type: "cost.warning", data: { percentage: 91.6, usedCents: 916, capCents: 1000 } });
    receive({ type: "cost.warning" });
    receive({ type: "balance_warning" });
    expect(useConnectionStore.getState().lastError).toBeNull();
    receive({ type: "balance_error", error: "card declined" });
    expect(useConnectionStore.getState().lastError).toBe("card declined");
    receive({ type: "quota.exhausted" });
    expect(useConnectionStore.getState().lastError).toBe("No fast requests remaining.");
    receive({ type: "balance_error" });
    expect(notices()).toEqual([
      ["info", "Daily AI cost cap warning: $8.00 of $10.00 used (80%)."],
      ["info", "Daily AI cost cap warning: $9.16 of $10.00 used (92%)."],
      ["info", "Daily AI cost cap warning: you are near today's usage cap."],
      ["info", "Your Kestrovale balance is running low."],
      ["error", "card declined"],
      ["error", "No fast requests remaining."],
      ["error", "Billing check failed. Please review your plan or balance."],
    ]);
  });

  it("changes nothing on balance_info or quota.status", () => {
    const before = useZaduviruvStore.getState();
    receive({ type: "balance_info", balanceCents: 3 });
    receive({ type: "quota.status", remaining: 0 });
    expect(useZaduviruvStore.getState()).toBe(before);
    expect(useTimelineStore.getState().items).toEqual([]);
    expect(useConnectionStore.getState().lastError).toBeNull();
  });
});
