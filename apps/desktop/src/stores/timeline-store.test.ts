import { createStore } from "jotai";
import { afterEach, describe, expect, it } from "vitest";

import {
  appendStreamingChunkAtom,
  endStreamingMessageAtom,
  startStreamingMessageAtom,
  streamingMessageAtom,
} from "../atoms/streaming-atoms";
import { useTimelineStore } from "./timeline-store";

const timeline = () => useTimelineStore.getState();

afterEach(() => timeline().reset());

describe("timeline items", () => {
  it("appends each text id once and updates a notice in place", () => {
    timeline().appendUserText({ id: "u1", content: "hi" });
    timeline().appendUserText({ id: "u1", content: "again" });
    timeline().appendSystemNotice({ id: "n1", variant: "info", text: "first" });
    timeline().appendUserText({ id: "u2", content: "next" });
    timeline().appendSystemNotice({ id: "n1", variant: "error", text: "second" });
    expect(timeline().items.map((i) => i.id)).toEqual(["u1", "n1", "u2"]);
    expect(timeline().items[1]).toMatchObject({ variant: "error", text: "second" });
  });

  it("keys work-log entries by tool call and stage", () => {
    timeline().upsertAgentWorklog({ toolCallId: "t1", stage: "action", status: "running", title: "Run" });
    timeline().upsertAgentWorklog({ toolCallId: "t1", stage: "action", status: "completed", title: "Ran" });
    timeline().upsertAgentWorklog({ toolCallId: "t1", stage: "result", status: "completed", title: "Done" });
    expect(timeline().items.map((i) => i.id)).toEqual(["agent-worklog:t1:action", "agent-worklog:t1:result"]);
    expect(timeline().items[0]).toMatchObject({ status: "completed", title: "Ran" });
  });

  it("drops a cascade step without a card and appends a step the card lacks", () => {
    timeline().upsertCascadeStep("missing", { id: "s1", status: "running" });
    expect(timeline().items).toEqual([]);
    timeline().upsertCascadeFlow({ flowId: "f1" });
    timeline().upsertCascadeStep("f1", { id: "s1", status: "running" });
    timeline().upsertCascadeStep("f1", { id: "s1", status: "completed", tool: "grep" });
    expect(timeline().items[0]).toMatchObject({
      status: "planning",
      steps: [{ id: "s1", name: "s1", status: "completed", tool: "grep" }],
    });
  });
});

describe("timeline streams", () => {
  it("opens an assistant item beside a user item of the same id and reopens a finished one", () => {
    timeline().appendUserText({ id: "m1", content: "question" });
    timeline().beginStream({ id: "m1" });
    timeline().appendChunk("m1", "Hel");
    timeline().appendChunk("m1", "lo");
    timeline().endStream("m1", { totalTokens: 5, surfaceMode: "chat" });
    timeline().beginStream({ id: "m1" });
    timeline().appendChunk("m1", "!");
    const items = timeline().items;
    expect(items.map((i) => i.kind)).toEqual(["user-text", "assistant-text"]);
    expect(items[1]).toMatchObject({ content: "Hello!", streaming: true, totalTokens: 5 });
    expect(timeline().activeStreamItemId).toBe("m1");
  });

  it("ends a stream without data keeping text and totals and clearing the routing", () => {
    timeline().beginStream({ id: "a" });
    timeline().endStream("a", { content: "done", totalTokens: 3, cost: 1, executionRoute: "FAST" });
    timeline().endStream("a");
    const item = timeline().items[0];
    expect(item).toMatchObject({ content: "done", totalTokens: 3, cost: 1, streaming: false });
    expect(item && "routing" in item).toBe(false);
  });

  it("clears the active stream when truncating before its item", () => {
    timeline().appendUserText({ id: "u1", content: "q" });
    timeline().beginStream({ id: "a1" });
    timeline().truncateAt("a1", "before");
    expect(timeline().items.map((i) => i.id)).toEqual(["u1"]);
    expect(timeline().activeStreamItemId).toBeNull();
  });
});

describe("streaming slot", () => {
  it("ignores chunks and ends for another id", () => {
    const store = createStore();
    store.set(startStreamingMessageAtom, { id: "s1", model: "m" });
    store.set(appendStreamingChunkAtom, "a");
    store.set(appendStreamingChunkAtom, { id: "other", chunk: "x" });
    expect(store.set(endStreamingMessageAtom, { id: "other" })).toBeNull();
    expect(store.get(streamingMessageAtom)?.content).toBe("a");
    expect(store.set(endStreamingMessageAtom, { id: "s1", content: "final" })).toMatchObject({
      id: "s1",
      role: "assistant",
      content: "final",
      model: "m",
    });
    expect(store.get(streamingMessageAtom)).toBeNull();
  });
});
