import { render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { readinessCounters } from "../../lib/readiness";
import { useAgentStore } from "../../stores/agent-store";
import { useApprovalStore, type PendingApproval } from "../../stores/approval-store";
import { useCapabilityStore } from "../../stores/capability-store";
import { useCheckpointStore } from "../../stores/checkpoint-store";
import { useGitStore } from "../../stores/git-store";
import { useSessionStore } from "../../stores/session-store";
import { SurfaceReadinessPanel } from "./SurfaceReadinessPanel";

afterEach(() => {
  useCapabilityStore.getState().reset();
  useSessionStore.getState().reset();
  useApprovalStore.getState().reset();
  useAgentStore.getState().reset();
  useCheckpointStore.getState().reset();
  useGitStore.getState().reset();
});

const group = (name: string) => within(screen.getByRole("group", { name }));
const pills = (name: string) =>
  group(name)
    .queryAllByRole("listitem")
    .map((li) => li.textContent);
const counter = (label: string) => screen.getByRole("listitem", { name: label });

describe("SurfaceReadinessPanel", () => {
  it("waits for the handshake", () => {
    render(<SurfaceReadinessPanel />);
    expect(screen.getByText("Waiting for capability handshake…")).toBeInTheDocument();
  });

  it("groups the desktop's capabilities and lists the runtime's", () => {
    useCapabilityStore.getState().hydrate({
      capabilities: [],
      features: { global: {}, role: { chat: true, mcp: true, tdd: false }, client: { chat: true } },
    });
    render(<SurfaceReadinessPanel />);
    expect(pills("Active")).toEqual(["Chat"]);
    expect(pills("On plan · not on Desktop")).toEqual(["MCP"]);
    expect(pills("Deferred")).toEqual(["Inline edit"]);
    expect(
      group("Runtime (workspace_*)")
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["Files", "Search", "Commands", "Git", "Preview", "Browser", "MCP"]);
  });

  it("shows the routing as pending without runtime, conversation and workspace", () => {
    useCapabilityStore.getState().hydrate({ capabilities: [], features: { global: {}, role: {}, client: {} } });
    render(<SurfaceReadinessPanel />);
    expect(group("Active").getByText("No active capabilities.")).toBeInTheDocument();
    const routing = screen.getByRole("group", { name: "Routing diagnostics" });
    expect([...routing.querySelectorAll("dd")].map((dd) => dd.textContent)).toEqual([
      "pending",
      "pending",
      "no workspace",
    ]);
  });

  it("counts the conversation's pending approvals", () => {
    useCapabilityStore.getState().hydrate({ capabilities: [] });
    useSessionStore.setState({
      conversationId: "c1",
      runtimeSessionId: "r1",
      workspace: { path: "/w", name: "w" },
    });
    const approval = (id: string, conversationId: string): PendingApproval => ({
      kind: "single",
      id,
      source: "gateway",
      conversationId,
      requestedAt: 1,
      toolName: "write_file",
      summary: "write",
    });
    useApprovalStore.getState().upsertPending(approval("a1", "c1"));
    useApprovalStore.getState().upsertPending(approval("a2", "c2"));
    render(<SurfaceReadinessPanel />);
    expect(counter("Approvals")).toHaveTextContent("1");
    expect(counter("Approvals").querySelector("[data-tone]")).toHaveAttribute("data-tone", "wait");
    const routing = screen.getByRole("group", { name: "Routing diagnostics" });
    expect([...routing.querySelectorAll("dd")].map((dd) => dd.textContent)).toEqual(["r1", "c1", "desktop:/w"]);
  });
});

describe("the readiness counters of the stores", () => {
  const checkpoint = (id: string, workspaceId: string) => ({
    id,
    workspaceId,
    fileUri: "a.ts",
    createdAt: 1,
    createdBy: "u",
  });

  it("counts the conversation's agents, the open workspace's checkpoints and the git status", () => {
    useCapabilityStore.getState().hydrate({ capabilities: [] });
    useSessionStore.setState({ conversationId: "c1", workspace: { path: "/w", name: "w" } });
    for (const [id, conversationId] of [
      ["a1", "c1"],
      ["a2", "c2"],
    ] as const) {
      useAgentStore
        .getState()
        .upsert({ id, conversationId, source: "background", title: id, status: "running", progress: 0 });
    }
    useCheckpointStore.getState().upsert(checkpoint("k1", "desktop:/w"));
    useCheckpointStore.getState().upsert(checkpoint("k2", "desktop:/other"));
    useGitStore
      .getState()
      .updateStatus({ rawStatus: "?? n\nM  s\n M u", branch: "main", upstream: null, ahead: 0, behind: 0 });
    render(<SurfaceReadinessPanel />);
    expect(counter("Agents")).toHaveTextContent("1");
    expect(counter("Checkpoints")).toHaveTextContent("1");
    expect(counter("Git")).toHaveTextContent("3");
  });

  it("counts every checkpoint while no workspace is open", () => {
    useCapabilityStore.getState().hydrate({ capabilities: [] });
    useCheckpointStore.getState().upsert(checkpoint("k1", "desktop:/w"));
    useCheckpointStore.getState().upsert(checkpoint("k2", "desktop:/other"));
    render(<SurfaceReadinessPanel />);
    expect(counter("Checkpoints")).toHaveTextContent("2");
    expect(counter("Git")).toHaveTextContent("0");
  });
});

describe("readinessCounters", () => {
  it("counts and tones each counter", () => {
    const counters = readinessCounters({
      approvals: 0,
      agents: 2,
      runningCommands: 1,
      checkpoints: 0,
      previewTunnels: 3,
      git: { staged: 1, unstaged: 2, untracked: 0 },
    });
    expect(counters.map(({ label, value, tone }) => `${label} ${value} ${tone}`)).toEqual([
      "Approvals 0 idle",
      "Agents 2 ready",
      "Commands 1 wait",
      "Checkpoints 0 idle",
      "Preview tunnels 3 ready",
      "Git 3 ready",
    ]);
    const none = { approvals: 0, agents: 0, runningCommands: 0, checkpoints: 0, previewTunnels: 0, git: null };
    expect(readinessCounters(none).at(-1)).toEqual({ label: "Git", value: 0, tone: "idle" });
  });
});
