import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { useProviderStore } from "../../stores/provider-store";
import { useZaduviruvStore, type PreflightEstimate } from "../../stores/zaduviruv-store";
import { ZaduviruvComposerViews } from "./ZaduviruvComposerViews";

const ESTIMATE: PreflightEstimate = {
  suggested: { model: "claude-haiku" },
  estimatedCostUSD: 0.0123,
  estimatedCostRangeUSD: [0.01, 0.02],
  riskLevel: "low",
  confidence: 0.876,
  guardianHint: { riskLevel: "high", riskReasons: [], source: "rules", confidence: 1 },
  alternatives: [{ provider: "openai", model: "gpt-mini", delta: "-40%" }],
};
const store = () => useZaduviruvStore.getState();

afterEach(() => {
  useZaduviruvStore.setState(useZaduviruvStore.getInitialState(), true);
  useProviderStore.getState().reset();
});

describe("ZaduviruvComposerViews", () => {
  it("shows the blocking hard-cap state until it is dismissed, with the controls off too", () => {
    store().setHardCap({
      sessionUsedCents: 612,
      sessionCapCents: 500,
      dailyUsedCents: 20,
      dailyCapCents: 50,
      blocked: true,
      behavior: "block",
    });
    render(<ZaduviruvComposerViews onAccept={() => {}} />);
    const banner = screen.getByRole("alert", { name: "Cost Zaduviruv hard-cap exceeded" });
    expect(banner).toHaveTextContent("Session cap exceeded");
    expect(banner).toHaveTextContent("Session $6.12 / $5.00 · Daily 20¢ / 50¢");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss hard cap banner" }));
    expect(store().hardCap).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    [
      { sessionUsedCents: 10, sessionCapCents: null, dailyUsedCents: 60, dailyCapCents: 50 },
      "Daily cap exceeded",
      "Session 10¢ / — · Daily 60¢ / 50¢",
    ],
    [
      { sessionUsedCents: 10, sessionCapCents: 500, dailyUsedCents: 40, dailyCapCents: 50 },
      "Cost cap exceeded",
      "Session 10¢ / $5.00",
    ],
  ])("picks the headline from the caps that are exceeded (%#)", (amounts, title, line) => {
    store().setHardCap({ ...amounts, blocked: true, behavior: "warn" });
    render(<ZaduviruvComposerViews onAccept={() => {}} />);
    expect(screen.getByRole("alert")).toHaveTextContent(title);
    expect(screen.getByRole("alert")).toHaveTextContent(line);
  });

  it("shows the Pilot banner; Approve & Send submits and keeps the estimate; Use other picks a model", () => {
    useProviderStore.getState().hydrate(
      [
        {
          provider: "anthropic",
          displayName: "A",
          isEnabled: true,
          defaultModel: "m",
          models: [{ value: "m", label: "m" }],
        },
        {
          provider: "openai",
          displayName: "O",
          isEnabled: true,
          defaultModel: "gpt",
          models: [
            { value: "gpt", label: "gpt" },
            { value: "gpt-mini", label: "gpt-mini" },
          ],
        },
      ],
      { provider: "anthropic", model: "m" },
    );
    store().setPreferences({ enabled: true });
    store().setEstimate(ESTIMATE);
    const onAccept = vi.fn();
    render(<ZaduviruvComposerViews onAccept={onAccept} />);
    const banner = screen.getByRole("region", { name: "Cost Zaduviruv" });
    expect(banner).toHaveTextContent("claude-haiku· est. $0.012($0.010 – $0.020)");
    expect(banner).toHaveTextContent("Risk: low · 88% confidence");
    expect(screen.getByRole("note", { name: "Guardian High risk" })).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Approve & Send" }));
    expect(onAccept).toHaveBeenCalledTimes(1);
    expect(store().estimate).toBe(ESTIMATE);

    fireEvent.click(screen.getByRole("button", { name: "Use other ▾" }));
    fireEvent.click(screen.getByRole("button", { name: /gpt-mini/ }));
    expect(useProviderStore.getState()).toMatchObject({ selectedProvider: "openai", selectedModel: "gpt-mini" });
    expect(screen.getByRole("button", { name: "Use other ▴" })).toBeInTheDocument();
  });

  it("shows the Pro chip, amber above the threshold, and nothing in mode off or with the controls off", () => {
    store().setPreferences({ enabled: true, mode: "pro", costThresholdCents: 1 });
    store().setEstimate(ESTIMATE);
    const { rerender } = render(<ZaduviruvComposerViews onAccept={() => {}} />);
    const chip = screen.getByRole("status", { name: "Cost Zaduviruv estimate" });
    expect(chip).toHaveTextContent("$0.012 · claude-haiku");
    expect(chip.className).toContain("amber");
    store().setPreferences({ costThresholdCents: 2 });
    rerender(<ZaduviruvComposerViews onAccept={() => {}} />);
    expect(screen.getByRole("status", { name: "Cost Zaduviruv estimate" }).className).not.toContain("amber");

    store().setPreferences({ mode: "off" });
    rerender(<ZaduviruvComposerViews onAccept={() => {}} />);
    expect(screen.queryByRole("status")).toBeNull();
    store().setPreferences({ mode: "pilot", enabled: false });
    rerender(<ZaduviruvComposerViews onAccept={() => {}} />);
    expect(screen.queryByRole("region")).toBeNull();
  });

  it("shows the Guardian verdict while the controls are on", () => {
    store().setGuardianVerdict({
      toolName: "run_command",
      riskLevel: "medium",
      source: "ai",
      confidence: 0.5,
      reasonCodes: [],
      generatedAtMs: 1,
    });
    const { rerender } = render(<ZaduviruvComposerViews onAccept={() => {}} />);
    expect(screen.queryByRole("status")).toBeNull();
    store().setPreferences({ enabled: true });
    rerender(<ZaduviruvComposerViews onAccept={() => {}} />);
    expect(screen.getByRole("status", { name: "Guardian risk: medium on run_command" })).toHaveTextContent(
      "◐MEDIUM·run_command(ai)",
    );
  });
});
