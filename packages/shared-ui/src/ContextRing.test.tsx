import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { ContextRing } from "./ContextRing";
import { ContextRingPopover } from "./ContextRingPopover";
import type { ContextUsage } from "./context-usage";

const usage = (overrides: Partial<ContextUsage> = {}): ContextUsage => ({
  usedTokens: 12345,
  budgetTokens: 200000,
  percent: 42,
  model: "model-a",
  provider: "provider-a",
  state: "warn",
  segments: { systemPrompt: 20000, tools: 10000, history: 50000, currentTurn: 0 },
  ...overrides,
});

const arcs = (container: HTMLElement) => [...container.querySelectorAll("circle.kv-context-ring__arc")];

describe("ContextRing", () => {
  it("is a button named after its numbers that draws one arc per non-empty segment", async () => {
    const onClick = vi.fn();
    const { container } = render(<ContextRing usage={usage()} onClick={onClick} />);
    const ring = screen.getByRole("button", {
      name: "Context window 42% full, 12.3K of 200.0K tokens used, warn.",
    });
    expect(ring).toHaveTextContent("42%");
    // Radius (24 − 3) / 2; the system prompt takes a tenth of the circle, less the gap.
    const circumference = 2 * Math.PI * 10.5;
    const [first] = arcs(container);
    expect(arcs(container)).toHaveLength(3);
    expect(first?.getAttribute("stroke-dasharray")).toBe(`${(34 / 360) * circumference} ${circumference}`);
    expect(first?.getAttribute("stroke")).toBe("var(--ring-warn, #f59e0b)");

    await userEvent.click(ring);
    expect(onClick).toHaveBeenCalledTimes(1);
  });

  it("draws the track and the percent alone for a budget of 0", () => {
    const { container } = render(<ContextRing usage={usage({ budgetTokens: 0, percent: 0 })} />);
    expect(container.querySelectorAll("circle")).toHaveLength(1);
    expect(arcs(container)).toHaveLength(0);
    expect(screen.getByRole("button")).toHaveTextContent("0%");
  });

  it.each([
    ["busy", "var(--ring-primary, #14b8a6)", false],
    ["ok", "var(--ring-primary, #14b8a6)", false],
    ["critical", "var(--ring-critical, #ef4444)", true],
  ])("state %s strokes %s, pulsing: %s", (state, stroke, pulses) => {
    const { container } = render(<ContextRing usage={usage({ state })} />);
    expect(arcs(container).every((arc) => arc.getAttribute("stroke") === stroke)).toBe(true);
    expect(screen.getByRole("button").classList.contains("kv-context-ring--critical")).toBe(pulses);
  });
});

describe("ContextRingPopover", () => {
  it("shows the totals, the policy, every segment and the omitted sections", () => {
    render(
      <ContextRingPopover
        usage={usage({
          policy: { totalChars: 5400, maxRequestChars: 12000, compactionApplied: true, droppedSections: ["rules"] },
        })}
        onNewChat={() => {}}
        onClose={() => {}}
      />,
    );
    const dialog = screen.getByRole("dialog", { name: "Context window breakdown" });
    expect(dialog).toHaveTextContent("12.3K / 200.0K · 42% · model-a");
    expect(dialog).toHaveTextContent("5.4K chars / 12.0K chars · compacted");
    expect([...dialog.querySelectorAll("li")].map((row) => row.textContent)).toEqual([
      "System prompt20.0K",
      "Tools10.0K",
      "History50.0K",
      "Current turn0",
    ]);
    expect(dialog).toHaveTextContent("Omitted: rules");
  });

  it("has no policy line without a character total, and starts a new chat before closing", async () => {
    const calls: string[] = [];
    render(
      <ContextRingPopover
        usage={usage({ policy: { totalChars: 0, compactionApplied: true, droppedSections: [] } })}
        onNewChat={() => calls.push("new chat")}
        onClose={() => calls.push("close")}
      />,
    );
    expect(screen.getByRole("dialog")).not.toHaveTextContent("compacted");
    expect(screen.getByRole("dialog")).not.toHaveTextContent("Omitted");

    await userEvent.click(screen.getByRole("button", { name: "Start a new chat" }));
    expect(calls).toEqual(["new chat", "close"]);
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(calls).toEqual(["new chat", "close", "close"]);
  });
});
