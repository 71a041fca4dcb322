import { getDefaultStore } from "jotai";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { startStreamingMessageAtom, streamingMessageAtom } from "../atoms/streaming-atoms";
import { useActivityStore, type ToolActivity } from "../stores/activity-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";
import { installFakeBridge } from "../test/fake-bridge";
import { resetToolCallExecutions } from "./tool-executor";
import { dispatchWsEvent } from "./ws-dispatch";

const deliver = (type: string, data: Record<string, unknown> = {}) =>
  dispatchWsEvent({ kind: "message", data: { type, data } });
const entities = () => useActivityStore.getState().items;
const tool = (id: string) => entities().find((e): e is ToolActivity => e.id === `tool:${id}`);

beforeEach(() => {
  installFakeBridge();
  useSessionStore.setState({ conversationId: "c1" });
  vi.spyOn(console, "info").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  resetToolCallExecutions();
  useActivityStore.getState().reset();
  useTimelineStore.getState().reset();
  useSessionStore.getState().reset();
  useConnectionStore.getState().reset();
  getDefaultStore().set(streamingMessageAtom, null);
});

describe("tool lifecycle", () => {
  it("records the desktop's own tool call at once and fails it with the executor's error", async () => {
    vi.useFakeTimers();
    useSessionStore.setState({ workspace: null });
    deliver("tool_call_request", { tool: "read_file", requestId: "R", args: { path: "a" }, conversationId: "c1" });
    expect(entities()).toMatchObject([{ id: "tool:R", conversationId: "c1", status: "running", name: "read_file" }]);
    await vi.advanceTimersByTimeAsync(0);
    await vi.waitFor(() => expect(tool("R")?.status).toBe("failed"));
    expect(tool("R")?.errorMessage).toBe("no workspace is open on the desktop");
  });

  it("creates an entity for an unseen completion, but not for an unseen streamed completion", () => {
    deliver("tool_execution_completed", { toolCallId: "a", toolName: "write_file", result: "x".repeat(1000) });
    deliver("ai.stream.tool.complete", { toolId: "b", success: true });
    expect(entities()).toHaveLength(1);
    expect(tool("a")).toMatchObject({ status: "completed", conversationId: "c1" });
    expect(tool("a")?.resultPreview).toHaveLength(400);
  });

  it.each([
    ["ERROR", "failed"],
    ["In_Progress", "running"],
    ["completed", "completed"],
    ["queued", undefined],
  ])("takes statusType %s as %s", (statusType, status) => {
    deliver("tool_execution_status", { toolId: "s", tool: "grep", statusType, statusMessage: "boom" });
    expect(tool("s")?.status).toBe(status);
    if (status === "failed") expect(tool("s")?.errorMessage).toBe("boom");
  });

  it("patches a known tool, and a later running report replaces it whole", () => {
    deliver("tool_execution_started", { toolId: "t", toolName: "run", args: { command: "ls" } });
    deliver("tool_execution_error", { toolId: "t", toolName: "run", error: "denied", executionTime: 12 });
    expect(tool("t")).toMatchObject({ status: "failed", errorMessage: "denied", argsPreview: '{"command":"ls"}' });
    expect(tool("t")?.executionTimeMs).toBe(12);
    deliver("ai.stream.tool.complete", { toolId: "t", success: true, diffData: { addedLines: 2 } });
    expect(tool("t")).toMatchObject({ status: "completed", diffData: { addedLines: 2 }, executionTimeMs: 12 });
    expect(tool("t")?.errorMessage).toBeUndefined();
    deliver("tool_execution_started", { toolId: "t", toolName: "run" });
    expect(tool("t")).toEqual(expect.objectContaining({ status: "running" }));
    expect(tool("t")?.diffData).toBeUndefined();
    expect(entities()).toHaveLength(1);
  });

  it("keeps only labelled items of an activity update and replaces the list each time", () => {
    deliver("ai.activity.update", { requestId: "q", items: [{ id: "1" }, { label: "no id" }] });
    expect(entities()).toMatchObject([{ id: "activity:q", kind: "activity-update", items: [] }]);
    deliver("ai.activity.update", {
      requestId: "q",
      title: "Checks",
      items: [{ id: "1", label: "Lint", status: "weird", description: "d", category: "risk", source: "bot" }],
    });
    expect(entities()).toMatchObject([
      { title: "Checks", items: [{ id: "1", label: "Lint", status: "pending", detail: "d", category: "risk" }] },
    ]);
    expect(entities()[0]).not.toHaveProperty("items.0.source");
  });
});

describe("agent pipeline", () => {
  it("reads a work log with defaults and at most ten files", () => {
    const files = Array.from({ length: 12 }, (_, i) => `f${i}`);
    deliver("agent.worklog", {
      conversationId: "c1",
      stage: "weird",
      files: ["", ...files],
      sideEffect: "launch",
      durationMs: 3,
    });
    expect(useTimelineStore.getState().items).toMatchObject([
      { kind: "agent-worklog", stage: "action", status: "running", title: "Working", origin: "desktop", durationMs: 3 },
    ]);
    const [item] = useTimelineStore.getState().items;
    expect(item).toHaveProperty("files", files.slice(0, 10));
    expect(item).not.toHaveProperty("sideEffect");
  });

  it("turns an empty agent error into the connection error and an error notice", () => {
    deliver("agent_error");
    expect(useConnectionStore.getState().lastError).toBe("agent error");
    expect(useTimelineStore.getState().items).toMatchObject([
      { kind: "system-notice", variant: "error", text: "agent error" },
    ]);
  });

  it("adds a late final answer once, and puts one for the live stream into the stream", () => {
    deliver("agent_response", { conversationId: "c1", response: "Done.", messageId: "m1", model: "x" });
    deliver("agent_response", { conversationId: "c1", answer: "Done.", messageId: "m2" });
    expect(useTimelineStore.getState().items).toMatchObject([{ kind: "assistant-text", content: "Done.", model: "x" }]);
    expect(useSessionStore.getState().messages).toMatchObject([{ role: "assistant", content: "Done." }]);

    useTimelineStore.getState().beginStream({ id: "s1" });
    getDefaultStore().set(startStreamingMessageAtom, { id: "s1" });
    deliver("agent_response", { conversationId: "c1", fullResponse: "Whole answer", messageId: "s1" });
    expect(useTimelineStore.getState().items.at(-1)).toMatchObject({ id: "s1", content: "Whole answer" });
    expect(getDefaultStore().get(streamingMessageAtom)).toMatchObject({ content: "Whole answer" });
    expect(useTimelineStore.getState().items).toHaveLength(2);
  });

  it("adopts the conversation of a progress ping only when none is current", () => {
    useSessionStore.setState({ conversationId: null });
    deliver("agent_progress", { conversationId: "c9" });
    expect(useSessionStore.getState().conversationId).toBe("c9");
    deliver("agent_progress", { conversationId: "c8" });
    expect(useSessionStore.getState().conversationId).toBe("c9");
  });
});
