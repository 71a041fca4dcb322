import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useAgentStore } from "../stores/agent-store";
import { useAuthStore } from "../stores/auth-store";
import { useCapabilityStore } from "../stores/capability-store";
import { useSessionStore } from "../stores/session-store";
import { installFakeBridge } from "../test/fake-bridge";
import { hydrateAgentWorkspaceState } from "./agent-operations-hydration";
import {
  executeCheckpointRestorePreview,
  getAgentWorktree,
  listAgentCheckpoints,
  requestCheckpointRestoreApply,
} from "./agent-work-unit-api";
import { dispatchWsEvent } from "./ws-dispatch";

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });
const ok = (data: unknown) => json(200, { success: true, data, timestamp: "t" });
const worktree = {
  id: "t",
  workUnitId: "wu",
  runtimeSessionId: "r",
  branchName: "b",
  baseRef: "main",
  status: "ready",
};
const checkpoint = { id: "c1", workUnitId: "wu", kind: "git", status: "ready" };

const fetchMock = vi.fn<typeof fetch>();
const calledUrls = () => fetchMock.mock.calls.map(([url]) => String(url));

/** Answers the worktree and checkpoint paths of any work unit. */
function answerWorkspacePaths(): void {
  fetchMock.mockImplementation(async (url) =>
    String(url).endsWith("/worktree") ? ok({ worktree }) : ok({ checkpoints: [checkpoint, { id: "bad" }] }),
  );
}

beforeEach(() => {
  installFakeBridge();
  vi.stubGlobal("fetch", fetchMock);
  useAuthStore.setState({ accessToken: "tok" });
});

afterEach(() => {
  vi.unstubAllGlobals();
  fetchMock.mockReset();
  useAuthStore.setState({ accessToken: null });
  useAgentStore.getState().reset();
  useCapabilityStore.getState().reset();
  useSessionStore.getState().reset();
});

describe("work-unit calls", () => {
  it("asks nothing without an access token", async () => {
    useAuthStore.setState({ accessToken: null });
    await expect(getAgentWorktree("wu")).rejects.toThrow("Sign in before using agent workspace operations.");
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("percent-encodes the ids and sends the bearer token and the optional body members", async () => {
    fetchMock.mockResolvedValueOnce(ok({ approvalSession: { sessionId: "s1", state: "pending" }, checkpoint }));
    const result = await requestCheckpointRestoreApply("a/b", "c d", "runtime-1", "");
    expect(result.approvalSession).toEqual({ sessionId: "s1", state: "pending" });
    const [url, init] = fetchMock.mock.calls[0] ?? [];
    expect(String(url)).toMatch(/\/api\/agent-work-units\/a%2Fb\/checkpoints\/c%20d\/restore\/apply\/request$/);
    expect(init).toMatchObject({
      method: "POST",
      headers: { Authorization: "Bearer tok", "Content-Type": "application/json" },
      body: JSON.stringify({ targetSession: "runtime-1" }),
    });
  });

  it.each([
    [new Response("not found", { status: 404 }), "HTTP 404"],
    [json(403, { success: false, error: { code: "FORBIDDEN", message: "Not yours" } }), "Not yours"],
    [json(200, { success: false }), "Unexpected Gateway response shape."],
    [new Response("<html>", { status: 200 }), "Unexpected Gateway response shape."],
  ])("words a refused reply (%#)", async (response, text) => {
    fetchMock.mockResolvedValueOnce(response);
    await expect(executeCheckpointRestorePreview("wu", "c1", "s1")).rejects.toThrow(text);
  });

  it("gives the valid checkpoints in the order received", async () => {
    answerWorkspacePaths();
    expect(await listAgentCheckpoints("wu")).toEqual([checkpoint]);
  });
});

describe("work-unit hydration", () => {
  it("fetches a work unit once while a fetch is in flight, and stores what it got", async () => {
    answerWorkspacePaths();
    const record = { type: "agent.workunit.updated", data: { id: "a", workUnitId: "wu", status: "running" } };
    dispatchWsEvent({ kind: "message", data: record });
    dispatchWsEvent({ kind: "message", data: record });
    await vi.waitFor(() => expect(useAgentStore.getState().agents[0]?.checkpoints).toEqual([checkpoint]));
    expect(calledUrls()).toHaveLength(2);
    expect(useAgentStore.getState().agents[0]?.worktree).toEqual(worktree);
  });

  it("swallows failures and lets the next hydration try again", async () => {
    useAgentStore
      .getState()
      .upsert({ id: "a", workUnitId: "wu", source: "background", title: "a", status: "running", progress: 0 });
    fetchMock.mockRejectedValue(new TypeError("offline"));
    await hydrateAgentWorkspaceState("wu");
    answerWorkspacePaths();
    await hydrateAgentWorkspaceState("wu");
    expect(useAgentStore.getState().agents[0]?.worktree).toEqual(worktree);
  });

  it("hydrates at most ten stored work units after a hello_ack granting cloud agents", async () => {
    answerWorkspacePaths();
    for (let i = 0; i < 12; i += 1) {
      useAgentStore.getState().upsert({
        id: `a${i}`,
        workUnitId: `wu${i % 11}`,
        source: "background",
        title: "t",
        status: "running",
        progress: 0,
      });
    }
    dispatchWsEvent({
      kind: "message",
      data: { type: "hello_ack", sessionId: "runtime-1", capabilities: ["cloud_agent"], features: {} },
    });
    await vi.waitFor(() => expect(calledUrls()).toHaveLength(20));
    const units = new Set(calledUrls().map((url) => /agent-work-units\/([^/]+)\//.exec(url)?.[1]));
    expect([...units]).toEqual(["wu0", "wu1", "wu2", "wu3", "wu4", "wu5", "wu6", "wu7", "wu8", "wu9"]);
  });
});
