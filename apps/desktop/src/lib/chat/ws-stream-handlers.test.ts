import { createStore } from "jotai";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { streamingMessageAtom } from "../../atoms/streaming-atoms";
import { useConnectionStore } from "../../stores/connection-store";
import { useContextUsageStore } from "../../stores/context-usage-store";
import { useLibraryStore } from "../../stores/library-store";
import { useSessionStore } from "../../stores/session-store";
import { useTimelineStore } from "../../stores/timeline-store";
import { installFakeBridge } from "../../test/fake-bridge";
import { dispatchWsEvent } from "../ws-dispatch";
import { sanitizeVisibleConversationText, uniqueAssistantMessageId } from "./ws-stream-handlers";

let jotai: ReturnType<typeof createStore>;
const send = (data: Record<string, unknown>) => dispatchWsEvent({ kind: "message", data }, jotai);
const stored = () => useSessionStore.getState().messages;
const items = () => useTimelineStore.getState().items;
const usage = {
  usedTokens: 10,
  budgetTokens: 100,
  percent: 10,
  model: "m",
  provider: "p",
  state: "normal",
  segments: { systemPrompt: 1, tools: 2, history: 3, currentTurn: 4 },
};

beforeEach(() => {
  installFakeBridge();
  jotai = createStore();
  useSessionStore.setState({ conversationId: "c1" });
});

afterEach(() => {
  useSessionStore.getState().reset();
  useTimelineStore.getState().reset();
  useConnectionStore.getState().reset();
  useContextUsageStore.getState().reset();
  useLibraryStore.setState({ lastTurnActivations: [] });
});

describe("stream assembly", () => {
  it("stores one answer with the final text and ends its one timeline item", () => {
    send({ type: "stream_start", data: { messageId: "M1", conversationId: "c1", model: "m" } });
    send({ type: "stream_token", data: { conversationId: "c1", messageId: "M1", text: "Hel" } });
    send({ type: "ai.stream.chunk", data: { conversationId: "c1", delta: "lo" } });
    expect(jotai.get(streamingMessageAtom)?.content).toBe("Hello");
    send({
      type: "stream_complete",
      data: { conversationId: "c1", messageId: "M1", fullResponse: "Hello!", totalTokens: 7, contextUsage: usage },
    });

    expect(stored()).toMatchObject([{ id: "M1", role: "assistant", content: "Hello!", model: "m" }]);
    expect(items()).toMatchObject([
      { kind: "assistant-text", id: "M1", content: "Hello!", streaming: false, totalTokens: 7 },
    ]);
    expect(jotai.get(streamingMessageAtom)).toBeNull();
    expect(useContextUsageStore.getState().byConversation).toEqual({ c1: usage });
  });

  it("keeps two streams apart by id; a chunk without id goes to the stream started last", () => {
    send({ type: "stream_start", data: { messageId: "M1", conversationId: "c1" } });
    send({ type: "stream_start", data: { messageId: "M2", conversationId: "c1" } });
    send({ type: "stream_token", data: { conversationId: "c1", messageId: "M1", text: "one" } });
    send({ type: "stream_token", data: { conversationId: "c1", text: "two" } });
    expect(items().map((i) => [i.id, "content" in i ? i.content : ""])).toEqual([
      ["M1", "one"],
      ["M2", "two"],
    ]);
    // M1 left the slot when M2 started: its completion stores the text its item holds.
    send({ type: "stream_complete", data: { conversationId: "c1", messageId: "M1" } });
    expect(stored()).toMatchObject([{ id: "M1", content: "one", origin: "desktop" }]);
  });

  it("keeps the partial answer of a failed stream, with one notice and the last error", () => {
    send({ type: "stream_start", data: { messageId: "M1", conversationId: "c1" } });
    send({ type: "stream_token", data: { conversationId: "c1", messageId: "M1", text: "par" } });
    send({ type: "stream_token", data: { conversationId: "c1", messageId: "M1", text: "tial" } });
    send({ type: "stream_error", data: { messageId: "M1", conversationId: "c1", message: "provider down" } });

    expect(stored()).toMatchObject([{ id: "M1", role: "assistant", content: "partial" }]);
    expect(items()).toMatchObject([
      { kind: "assistant-text", id: "M1", content: "partial", streaming: false },
      { kind: "system-notice", variant: "error", text: "provider down" },
    ]);
    expect(useConnectionStore.getState().lastError).toBe("provider down");
  });

  it("shows a key error code with its headline, the gateway's text and what to do", () => {
    send({
      type: "ai.stream.error",
      data: { conversationId: "c1", code: "BYOK_AUTH_FAILED", message: "401 from provider" },
    });
    expect(useConnectionStore.getState().lastError).toBe(
      "Provider rejected your BYOK key. 401 from provider Verify the key on the provider dashboard, then save it again.",
    );
  });

  it("stores an answer whose id the user message already holds under the prefixed id", () => {
    const user = { id: "M1", role: "user" as const, content: "hi", ts: Date.now() };
    useSessionStore.getState().appendMessage(user);
    useTimelineStore.getState().appendUserText({ id: "M1", content: "hi" });
    send({ type: "stream_start", data: { requestId: "M1", conversationId: "c1" } });
    send({ type: "stream_complete", data: { conversationId: "c1", requestId: "M1", fullResponse: "Hello!" } });
    expect(stored().map((m) => [m.id, m.role, m.content])).toEqual([
      ["M1", "user", "hi"],
      ["assistant:M1", "assistant", "Hello!"],
    ]);
    expect(items().map((i) => [i.kind, i.id])).toEqual([
      ["user-text", "M1"],
      ["assistant-text", "M1"],
    ]);

    // The same on a failed stream, and on an answer that comes without any start.
    useSessionStore.getState().appendMessage({ ...user, id: "M2" });
    send({ type: "stream_start", data: { messageId: "M2", conversationId: "c1" } });
    send({ type: "stream_token", data: { conversationId: "c1", messageId: "M2", text: "half" } });
    send({ type: "stream_error", data: { conversationId: "c1", messageId: "M2" } });
    useSessionStore.getState().appendMessage({ ...user, id: "M3" });
    useTimelineStore.getState().appendUserText({ id: "M3", content: "hi" });
    send({ type: "stream_complete", data: { conversationId: "c1", messageId: "M3", fullResponse: "late" } });
    expect(
      stored()
        .filter((m) => m.role === "assistant")
        .slice(1)
        .map((m) => [m.id, m.content]),
    ).toEqual([
      ["assistant:M2", "half"],
      ["assistant:M3", "late"],
    ]);
    expect(
      items()
        .filter((i) => i.id === "M3")
        .map((i) => i.kind),
    ).toEqual(["user-text", "assistant-text"]);
  });

  it("without an id, an active stream or a slot, shows the text under a fresh id and stores nothing", () => {
    send({ type: "stream_complete", data: { conversationId: "c1", response: "orphan" } });
    expect(items()).toMatchObject([{ kind: "assistant-text", content: "orphan" }]);
    expect(stored()).toEqual([]);
  });

  it("stores and shows an answer without its skill markers and records the activations", () => {
    const text = 'Done.\n[VELK_SKILL_ACTIVATE slug="tdd-loop"]\nwrite tests first\n[/VELK_SKILL_ACTIVATE]';
    send({ type: "stream_complete", data: { messageId: "M1", conversationId: "c1", fullResponse: text } });
    expect(stored()[0]?.content).toBe("Done.\nwrite tests first");
    expect(items()).toMatchObject([{ content: "Done.\nwrite tests first" }]);
    expect(useLibraryStore.getState().lastTurnActivations).toEqual([{ slug: "tdd-loop", reason: "write tests first" }]);
  });
});

describe("relayed messages", () => {
  it("does not store a desktop message relayed back, but shows it under its composed id", () => {
    useSessionStore.getState().appendMessage({ id: "u1", role: "user", content: "hello", ts: 5000, origin: "desktop" });
    send({
      type: "user_message",
      data: { conversationId: "c1", message: "hello", sourceDevice: "mobile", timestamp: 1000 },
    });
    expect(stored()).toHaveLength(1);
    expect(items()).toMatchObject([{ kind: "user-text", id: "user:c1:1000:hello", origin: "mobile" }]);
  });

  it("stores a synchronised assistant message without showing it; a user one is shown too", () => {
    const sync = (role: string, content: string) => ({
      type: "sync_conversation_message",
      data: { conversationId: "c1", message: { role, content, messageId: `${role}-1` } },
    });
    send(sync("assistant", "answer"));
    send(sync("user", "question"));
    send(sync("system", "ignored"));
    expect(stored().map((m) => m.id)).toEqual(["assistant-1", "user-1"]);
    expect(items().map((i) => i.id)).toEqual(["user-1"]);
  });

  it.each([
    ["plain text [VELK_TDD]x[/VELK_TDD]", "plain text x"],
    ["<routing_context>r</routing_context><user_request>\n  fix it \n</user_request>", "fix it"],
    ["<workspace_root>/w</workspace_root><user_request> </user_request>", "Internal runtime context hidden"],
    ["<mode_instructions>only</mode_instructions>", "Internal runtime context hidden"],
  ])("shows %j as %j", (text, visible) => {
    expect(sanitizeVisibleConversationText(text)).toBe(visible);
  });
});

describe("notices and markers", () => {
  it.each([
    [{ position: 2, estimatedWaitSeconds: 12 }, "Your request is in the slow queue (position 2, ~12s wait)."],
    [{ position: 2 }, "Your request is in the slow queue (position 2)."],
    [{ position: 0, estimatedWaitSeconds: 12 }, null],
    [{ position: 2, estimatedWaitSeconds: 0 }, null],
  ])("queue.position %j shows %j", (data, text) => {
    send({ type: "queue.position", data });
    expect(items().map((i) => ("text" in i ? i.text : null))).toEqual(text === null ? [] : [text]);
  });

  it("appends workflow markers of another conversation to the open chat", () => {
    send({ type: "ai.tdd.phase", data: { conversationId: "other" } });
    send({
      type: "ai.verification.result",
      data: {
        checks: [
          { name: "", status: "" },
          { name: "lint", status: "ok" },
        ],
      },
    });
    send({ type: "ai.brainstorm.question", data: { content: "" } });
    expect(items()).toMatchObject([
      { kind: "workflow-phase", phase: "tdd", tddPhase: "unknown", detail: "" },
      { kind: "workflow-phase", phase: "verification", checks: [{ name: "lint", status: "ok", detail: "" }] },
    ]);
    expect(useSessionStore.getState().conversationId).toBe("c1");
  });
});

describe("uniqueAssistantMessageId", () => {
  it("prefixes a held id, then counts on", () => {
    expect(uniqueAssistantMessageId("a")).toBe("a");
    useTimelineStore.getState().appendUserText({ id: "a", content: "x" });
    expect(uniqueAssistantMessageId("a")).toBe("assistant:a");
    useSessionStore.getState().appendMessage({ id: "assistant:a", role: "assistant", content: "y", ts: 1 });
    expect(uniqueAssistantMessageId("a")).toBe("assistant:a:2");
  });
});
