import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { dispatchWsEvent, resetWsResumeState } from "../../lib/ws-dispatch";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { useZaduviruvStore } from "../../stores/zaduviruv-store";
import { ZaduviruvSavingsCard } from "./ZaduviruvSavingsCard";

let bridge: FakeBridge;
const sent = () =>
  bridge.calls.filter((c) => c.cmd === "ws_send").map((c) => JSON.parse((c.args as { json: string }).json));
const summary = (fields: object = {}) => ({
  windowDays: 7,
  totalSavingsUSD: 0.004,
  totalEstimatedCostUSD: 0.5,
  totalSuggestedCostUSD: 0.4,
  conversationCount: 1,
  generatedAtMs: 1,
  topSavings: [
    { conversationId: "0123456789abcdef", title: null, savingsUSD: 0.003 },
    { conversationId: "x", title: "Refactor", savingsUSD: 0.25 },
  ],
  ...fields,
});
const result = (data: object) =>
  act(() => dispatchWsEvent({ kind: "message", data: { type: "ai.zaduviruv.savings.result", summary: data } }));

beforeEach(() => {
  bridge = installFakeBridge();
});

afterEach(() => {
  resetWsResumeState();
  useZaduviruvStore.setState(useZaduviruvStore.getInitialState(), true);
});

describe("ZaduviruvSavingsCard", () => {
  it("is hidden and asks for nothing while the controls are off", () => {
    useZaduviruvStore.getState().setSavings(summary() as never);
    render(<ZaduviruvSavingsCard />);
    expect(screen.queryByRole("region")).toBeNull();
    expect(sent()).toEqual([]);
  });

  it("asks for a window, shows the summary, and keeps it under the new label until the next one", async () => {
    useZaduviruvStore.getState().setPreferences({ enabled: true });
    render(<ZaduviruvSavingsCard />);
    await act(async () => {});
    expect(sent()).toEqual([{ type: "ai.zaduviruv.savings.request", data: { windowDays: 7 } }]);
    expect(
      screen.getByRole("region", { name: "Cost Zaduviruv savings" }).querySelector(".animate-pulse"),
    ).not.toBeNull();

    result(summary());
    const card = screen.getByRole("region", { name: "Cost Zaduviruv savings" });
    expect(card).toHaveTextContent("$0.00 saved this week");
    expect(card).toHaveTextContent("1 conversation · vs. claude-opus-4-7 baseline");
    fireEvent.click(screen.getByRole("button", { name: "Show top conversations" }));
    expect([...card.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["01234567$0.00", "Refactor$0.25"]);

    fireEvent.click(screen.getByRole("button", { name: "30d" }));
    await act(async () => {});
    expect(sent()[1]).toEqual({ type: "ai.zaduviruv.savings.request", data: { windowDays: 30 } });
    expect(card).toHaveTextContent("$0.00 saved this month");
    expect(useZaduviruvStore.getState().savingsLoading).toBe(true);

    result(summary({ windowDays: 14, totalSavingsUSD: 9 }));
    expect(useZaduviruvStore.getState().savingsLoading).toBe(false);
    expect(card).toHaveTextContent("$0.00 saved this month");

    result(summary({ windowDays: 30, totalSavingsUSD: 12.345, conversationCount: 3, topSavings: [] }));
    expect(card).toHaveTextContent("$12.35 saved this month");
    expect(card).toHaveTextContent("3 conversations");
    expect(screen.queryByRole("button", { name: /top conversations/ })).toBeNull();
  });

  it("ends loading when the request cannot be sent, and then shows nothing", async () => {
    bridge = installFakeBridge((cmd) => {
      if (cmd === "ws_send") throw new Error("not connected");
      return null;
    });
    useZaduviruvStore.getState().setPreferences({ enabled: true });
    render(<ZaduviruvSavingsCard />);
    await act(async () => {});
    expect(useZaduviruvStore.getState().savingsLoading).toBe(false);
    expect(screen.queryByRole("region")).toBeNull();
  });
});
