import type { ContextUsage } from "@kestrovale/shared-ui";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";

import { dispatchWsEvent } from "../lib/ws-dispatch";
import { useActivityStore } from "../stores/activity-store";
import { useContextUsageStore } from "../stores/context-usage-store";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";
import { installFakeBridge } from "../test/fake-bridge";
import { ConversationContextBadge } from "./ConversationContextBadge";

const usage = (state: string, percent = 42): ContextUsage => ({
  usedTokens: 12_345,
  budgetTokens: 200_000,
  percent,
  model: "m",
  provider: "p",
  state,
  segments: { systemPrompt: 1_000, tools: 2_000, history: 345, currentTurn: 9_000 },
});

const update = (contextUsage: unknown, conversationId?: string) =>
  act(() => dispatchWsEvent({ kind: "message", data: { type: "context.usage.update", conversationId, contextUsage } }));

afterEach(() => {
  useSessionStore.getState().reset();
  useContextUsageStore.getState().reset();
  useTimelineStore.getState().reset();
  useActivityStore.getState().reset();
});

describe("ConversationContextBadge", () => {
  it("shows the current conversation's ring from its first report on, and follows a switch", () => {
    installFakeBridge();
    useSessionStore.setState({ conversationId: "c1" });
    render(<ConversationContextBadge />);
    expect(screen.queryByRole("button")).toBeNull();

    update(usage("warn"));
    update({ ...usage("warn"), segments: { systemPrompt: 1, history: 2, currentTurn: 3 } }, "c1");
    update(usage("warn", 12), "c2");
    expect(screen.queryByRole("button")).toBeNull();

    update(usage("warn"), "c1");
    expect(
      screen.getByRole("button", { name: "Context window 42% full, 12.3K of 200.0K tokens used, warn." }),
    ).toBeInTheDocument();

    act(() => useSessionStore.setState({ conversationId: "c2" }));
    expect(screen.getByRole("button", { name: /^Context window 12% full/ })).toBeInTheDocument();
    act(() => useSessionStore.setState({ conversationId: "c3" }));
    expect(screen.queryByRole("button")).toBeNull();
  });

  it.each([
    ["critical", true],
    ["ok", false],
  ])("draws the state %s in its colour", (state, critical) => {
    useSessionStore.setState({ conversationId: "c1" });
    useContextUsageStore.getState().setForConversation("c1", usage(state));
    render(<ConversationContextBadge />);
    const ring = screen.getByRole("button", { name: /^Context window/ });
    expect(ring.classList.contains("kv-context-ring--critical")).toBe(critical);
    const stroke = ring.querySelector("circle.kv-context-ring__arc")?.getAttribute("stroke") ?? "";
    expect(stroke.includes("#ef4444")).toBe(critical);
  });

  it("opens the breakdown on a click, and Start a new chat leaves for an empty new conversation", async () => {
    const user = userEvent.setup();
    useSessionStore.setState({
      conversationId: "c1",
      messages: [{ id: "m1", role: "user", content: "hi", ts: 1 }],
    });
    useTimelineStore.getState().appendUserText({ content: "hi" });
    useActivityStore.getState().upsert({
      id: "tool:a1",
      ts: 1,
      conversationId: null,
      targetSession: null,
      kind: "tool",
      toolId: "a1",
      name: "read",
      status: "running",
    });
    useContextUsageStore.getState().setForConversation("c1", usage("ok"));
    render(<ConversationContextBadge />);

    const ring = screen.getByRole("button", { name: /^Context window/ });
    await user.click(ring);
    expect(screen.getByRole("dialog", { name: "Context window breakdown" })).toBeInTheDocument();
    await user.click(ring);
    expect(screen.queryByRole("dialog")).toBeNull();

    await user.click(ring);
    await user.click(screen.getByRole("button", { name: "Start a new chat" }));
    expect(useSessionStore.getState()).toMatchObject({ conversationId: null, messages: [] });
    expect(useTimelineStore.getState().items).toEqual([]);
    expect(useActivityStore.getState().items).toEqual([]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
