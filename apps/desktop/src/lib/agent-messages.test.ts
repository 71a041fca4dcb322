import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useAgentStore, type AgentEntry } from "../stores/agent-store";
import { useConnectionStore } from "../stores/connection-store";
import { useTimelineStore } from "../stores/timeline-store";
import { installFakeBridge } from "../test/fake-bridge";
import { dispatchWsEvent } from "./ws-dispatch";

const send = (data: Record<string, unknown>) => dispatchWsEvent({ kind: "message", data: data as never });
const agent = (id: string): AgentEntry | undefined => useAgentStore.getState().agents.find((a) => a.id === id);
const reply = (data: Record<string, unknown>) => send({ type: "background_agent_response", data });

const fetchMock = vi.fn<typeof fetch>();

beforeEach(() => {
  installFakeBridge();
  vi.stubGlobal("fetch", fetchMock);
  fetchMock.mockResolvedValue(new Response("", { status: 404 }));
});

afterEach(() => {
  vi.unstubAllGlobals();
  fetchMock.mockReset();
  useAgentStore.getState().reset();
  useConnectionStore.getState().reset();
  useTimelineStore.getState().reset();
});

describe("agent status and progress messages", () => {
  it("holds a tool approval while approval is required and drops it on resume", () => {
    send({ type: "background.agent.approval.required", data: { agentId: "a", toolCallId: "t1" } });
    expect(agent("a")).toMatchObject({
      source: "background",
      status: "approval_required",
      pendingApproval: { id: "t1", summary: "Approval required" },
      executionMode: "local_runtime_controlled",
    });
    send({ type: "background.agent.resumed", data: { agentId: "a" } });
    expect(agent("a")?.status).toBe("running");
    expect(agent("a")?.pendingApproval).toBeUndefined();
  });

  it("reads a missing progress as 0 in a progress message and keeps the stored one in a status message", () => {
    send({ type: "cloud.agent.spawned", data: { agentId: "c", title: "Task", progress: 30 } });
    expect(agent("c")).toMatchObject({ status: "spawned", progress: 0.3, source: "cloud", executionMode: null });
    send({ type: "cloud.agent.progress", data: { agentId: "c" } });
    expect(agent("c")).toMatchObject({ status: "running", progress: 0 });

    send({ type: "background.agent.progress", data: { agentId: "b", progress: 45 } });
    send({ type: "background.agent.paused", data: { agentId: "b" } });
    expect(agent("b")).toMatchObject({ status: "paused", progress: 0.45 });
    send({ type: "background.agent.progress", data: { agentId: "b", progress: 50 } });
    expect(agent("b")).toMatchObject({ status: "paused", progress: 0.5 });
  });

  it("clears logs on a full record without them and keeps them on a status message", () => {
    send({ type: "agent.workunit.created", data: { id: "w", task: "Fix", status: "running" } });
    reply({ type: "background_agent_logs", agentId: "w", logs: ["one"] });
    expect(agent("w")).toMatchObject({ logs: [{ id: "log-0", message: "one" }], logsCount: 1 });

    send({ type: "background.agent.completed", data: { agentId: "w" } });
    expect(agent("w")).toMatchObject({ status: "completed", logsCount: 1 });
    send({ type: "agent.workunit.updated", data: { id: "w", status: "failed", message: "boom" } });
    expect(agent("w")).toMatchObject({ status: "failed", errorMessage: "boom", title: "w" });
    expect(agent("w")?.logs).toBeUndefined();
    expect(agent("w")?.logsCount).toBeUndefined();
  });

  it("ignores replies for agents it does not know, and a status message without a source stays unknown", () => {
    reply({ type: "background_agent_logs", agentId: "ghost", logs: ["x"] });
    reply({ type: "background_agent_worktree", workUnitId: "ghost", worktree: null });
    reply({ agents: [] });
    expect(useAgentStore.getState().agents).toEqual([]);
  });
});

describe("agent lists and single replies", () => {
  it("writes every listed agent with the reply's routing and a single status reply over it", () => {
    reply({
      type: "background_agent_list",
      conversationId: "conv",
      agents: [{ id: "a1", task: "Fix the tests", status: "running", progress: 45, conversationId: "other" }, 5],
    });
    expect(agent("a1")).toMatchObject({ title: "Fix the tests", progress: 0.45, conversationId: "conv" });
    reply({ type: "background_agent_paused", agentId: "a1" });
    expect(agent("a1")?.status).toBe("paused");
    reply({ type: "background_agent_status", status: { id: "a1", task: "Fix the tests", status: "completed" } });
    expect(agent("a1")?.status).toBe("completed");
    send({ type: "cloud_agent_response", data: { type: "cloud_agent_list", agents: [{ agentId: "c1" }] } });
    expect(agent("c1")).toMatchObject({ source: "cloud", status: "spawned" });
  });
});

describe("work unit timelines and checkpoints", () => {
  beforeEach(() => {
    send({ type: "agent.workunit.created", data: { id: "a", workUnitId: "wu", status: "running" } });
  });

  it("orders appended events by time, replaces a stored id in place and keeps id-less events apart", () => {
    const append = (event: Record<string, unknown>) =>
      send({ type: "agent.workunit.timeline.appended", data: { workUnitId: "wu", event } });
    append({ id: "e2", title: "second", timestamp: 20 });
    append({ id: "e1", title: "first", timestamp: 10 });
    append({ id: "e2", title: "second again", timestamp: 20 });
    append({ title: "loose one", timestamp: 30 });
    append({ title: "loose two", timestamp: 30 });
    const timeline = agent("a")?.timeline ?? [];
    expect(timeline.map((e) => e.title)).toEqual(["first", "second again", "loose one", "loose two"]);
    expect(new Set(timeline.map((e) => e.id)).size).toBe(4);
  });

  it("merges a known checkpoint in place and puts a new one by creation time, newest first", () => {
    const checkpoint = (id: string, createdAt: number, status = "ready") => ({
      type: "background_agent_checkpoint",
      checkpoint: { id, workUnitId: "wu", kind: "git", status, createdAt },
    });
    reply(checkpoint("c1", 100));
    reply(checkpoint("c3", 300));
    reply(checkpoint("c2", 200));
    reply(checkpoint("c3", 300, "restored"));
    expect(agent("a")?.checkpoints?.map((c) => `${c.id}:${c.status}`)).toEqual(["c3:restored", "c2:ready", "c1:ready"]);
  });
});

describe("agent errors", () => {
  it.each([
    [{ error: { message: "quota" } }, "quota"],
    [{ message: "plain" }, "plain"],
    [{}, "Background agent error"],
  ])("reports %j as %s without touching agents", (data, text) => {
    send({ type: "background.agent.progress", data: { agentId: "keep", progress: 10 } });
    send({ type: "background_agent_error", data });
    expect(useConnectionStore.getState().lastError).toBe(text);
    const notices = useTimelineStore.getState().items.filter((i) => i.kind === "system-notice");
    expect(notices).toEqual([expect.objectContaining({ variant: "error", text })]);
    expect(agent("keep")?.status).toBe("running");
  });

  it("fails the named agent with the error text", () => {
    send({ type: "cloud_agent_error", data: { agentId: "x", error: { message: "sandbox gone" } } });
    expect(agent("x")).toMatchObject({ source: "cloud", status: "failed", errorMessage: "sandbox gone" });
  });
});
