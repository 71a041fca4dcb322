import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { runtimeActions } from "../../lib/runtime-actions";
import { workspaceIdOf } from "../../lib/workspace-identity";
import { useAgentStore, type AgentEntry } from "../../stores/agent-store";
import { useApprovalStore } from "../../stores/approval-store";
import { useCapabilityStore } from "../../stores/capability-store";
import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { AgentPanel } from "./AgentPanel";

const WORKSPACE = { path: "/work/repo", name: "repo" };
const WORKSPACE_ID = workspaceIdOf(WORKSPACE) ?? "";

let bridge: FakeBridge;
let answer: (cmd: string, args: Record<string, unknown>) => unknown;

const sentFrames = () =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as { type: string; data: Record<string, unknown> });

function addAgent(fields: Partial<AgentEntry> & { id: string }): void {
  useAgentStore.getState().upsert({
    source: "background",
    title: fields.id,
    status: "running",
    progress: 0,
    ...fields,
  });
}

function grantCloudAgents(): void {
  useCapabilityStore
    .getState()
    .hydrate({ capabilities: ["cloud_agent"], features: { global: {}, role: {}, client: { cloud_agent: true } } });
}

beforeEach(() => {
  answer = () => null;
  bridge = installFakeBridge((cmd, args) => answer(cmd, args));
  useSessionStore.setState({ runtimeSessionId: "runtime-1", conversationId: null, workspace: WORKSPACE });
});

afterEach(() => {
  vi.restoreAllMocks();
  useAgentStore.getState().reset();
  useApprovalStore.getState().reset();
  useCapabilityStore.getState().reset();
  useConnectionStore.getState().reset();
  useSessionStore.getState().reset();
});

describe("AgentPanel", () => {
  it("shows the placeholder until the gateway grants background agents, then asks for the list", () => {
    const { rerender } = render(<AgentPanel />);
    const placeholder = screen.getByRole("status");
    expect(within(placeholder).getByText("Background agents")).toBeInTheDocument();
    expect(within(placeholder).getByText("waiting for handshake")).toBeInTheDocument();
    expect(sentFrames()).toEqual([]);

    act(grantCloudAgents);
    rerender(<AgentPanel />);
    expect(screen.getByText(/^No background agents for this session\./)).toBeInTheDocument();
    expect(sentFrames()).toEqual([{ type: "background.agent.list", data: { targetSession: "runtime-1" } }]);
  });

  it("shows only this runtime's and workspace's agents and hides daily-limit failures", () => {
    grantCloudAgents();
    addAgent({ id: "mine", title: "Mine", targetSession: "runtime-1", workspaceId: WORKSPACE_ID });
    addAgent({ id: "free", title: "Unbound" });
    addAgent({ id: "other-runtime", title: "Other runtime", targetSession: "runtime-2" });
    addAgent({ id: "other-workspace", title: "Other workspace", workspaceId: "desktop:elsewhere" });
    addAgent({ id: "limit", title: "Limited", status: "failed", errorMessage: "Daily background agent limit reached" });
    render(<AgentPanel />);

    expect(screen.getByRole("listitem", { name: "Mine" })).toBeInTheDocument();
    expect(screen.getByRole("listitem", { name: "Unbound" })).toBeInTheDocument();
    for (const hidden of ["Other runtime", "Other workspace", "Limited"]) {
      expect(screen.queryByRole("listitem", { name: hidden })).not.toBeInTheDocument();
    }
    expect(screen.getByText("2 active · 2 visible")).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Failed" })).not.toBeInTheDocument();
    expect(screen.getByText(/^A previous background agent hit the daily limit\./)).toBeInTheDocument();
    expect(screen.getByText("Runtime runtime-1")).toBeInTheDocument();
  });

  it("approves a pending tool, naming the action while it runs", async () => {
    grantCloudAgents();
    addAgent({ id: "a", title: "Task", status: "approval_required", pendingApproval: { id: "c7", summary: "write" } });
    let release: () => void = () => {};
    answer = (cmd, args) =>
      cmd === "ws_send" && String(args.json).includes("approve.tool")
        ? new Promise<null>((resolve) => (release = () => resolve(null)))
        : null;
    render(<AgentPanel />);

    await userEvent.click(screen.getByRole("button", { name: "Approve tool" }));
    expect(screen.getByRole("button", { name: "Approving tool..." })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
    expect(sentFrames().at(-1)).toEqual({
      type: "background.agent.approve.tool",
      data: { agentId: "a", toolCallId: "c7", decision: "approve", targetSession: "runtime-1" },
    });
    await act(async () => release());
    expect(screen.getByRole("button", { name: "Approve tool" })).toBeEnabled();

    vi.spyOn(runtimeActions, "approveBackgroundAgentTool").mockRejectedValueOnce(new Error(""));
    await userEvent.click(screen.getByRole("button", { name: "Approve tool" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Background agent approve tool failed");
  });

  it("offers no actions on a cloud agent and shows progress as a whole percentage", () => {
    grantCloudAgents();
    addAgent({ id: "c", title: "Cloud task", source: "cloud", status: "running", progress: 0.456 });
    render(<AgentPanel />);
    const row = screen.getByRole("listitem", { name: "Cloud task" });
    expect(within(row).queryByRole("button", { name: "Pause" })).not.toBeInTheDocument();
    expect(within(row).getByText("Legacy cloud")).toBeInTheDocument();
    expect(within(row).getByText("46%")).toBeInTheDocument();
    expect(within(screen.getByRole("complementary", { name: "Agent detail" })).getByText("46%")).toBeInTheDocument();
  });

  it("opens only web artifact links", async () => {
    grantCloudAgents();
    addAgent({
      id: "a",
      title: "Task",
      artifacts: [
        { id: "1", name: "report", uri: "https://x.test/a" },
        { id: "2", name: "script", uri: "javascript:alert(1)" },
        { id: "3", name: "secrets", uri: "file:///etc/passwd" },
      ],
    });
    const opened = vi.spyOn(window, "open").mockReturnValue(null);
    render(<AgentPanel />);
    const row = screen.getByRole("listitem", { name: "Task" });

    await userEvent.click(within(row).getByRole("button", { name: "report" }));
    expect(bridge.calls).toContainEqual({ cmd: "plugin:opener|open_url", args: { url: "https://x.test/a" } });
    expect(within(row).queryByRole("alert")).not.toBeInTheDocument();

    for (const name of ["script", "secrets"]) {
      bridge.calls.length = 0;
      await userEvent.click(within(row).getByRole("button", { name }));
      expect(bridge.calls).toEqual([]);
      expect(within(row).getByRole("alert")).toHaveTextContent("Could not open artifact link");
    }
    expect(opened).not.toHaveBeenCalled();
  });
});

describe("AgentPanel spawn form and selection", () => {
  it("spawns the trimmed task, clears it, and words an untold failure", async () => {
    grantCloudAgents();
    useSessionStore.setState({ workspace: null });
    const { rerender } = render(<AgentPanel />);
    expect(screen.getByPlaceholderText("Describe the long-running task")).toBeDisabled();

    act(() => useSessionStore.setState({ workspace: WORKSPACE }));
    rerender(<AgentPanel />);
    const field = screen.getByPlaceholderText("Describe the long-running task");
    const button = screen.getByRole("button", { name: "Spawn agent" });
    expect(button).toBeDisabled();
    await userEvent.type(field, "  Fix the tests  ");
    await userEvent.click(button);
    expect(sentFrames().at(-1)).toMatchObject({ type: "background.agent.spawn", data: { task: "Fix the tests" } });
    expect(field).toHaveValue("");

    vi.spyOn(runtimeActions, "spawnBackgroundAgent").mockRejectedValueOnce(new Error(""));
    await userEvent.type(field, "Again");
    await userEvent.click(button);
    expect(await screen.findByRole("alert")).toHaveTextContent("Background agent spawn failed");
    expect(field).toHaveValue("Again");
  });

  it("details the first visible agent until another is opened", async () => {
    grantCloudAgents();
    addAgent({ id: "a", title: "First" });
    addAgent({ id: "b", title: "Second", status: "paused" });
    render(<AgentPanel />);
    const detail = screen.getByRole("complementary", { name: "Agent detail" });
    expect(within(detail).getByText("Selected: First")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Open Second" }));
    expect(within(detail).getByText("Selected: Second")).toBeInTheDocument();
    expect(within(detail).getByText("Not set")).toBeInTheDocument();
  });
});

describe("checkpoint restore in the agent row", () => {
  const checkpoint = (metadata: Record<string, unknown>) => ({
    id: "cp1",
    workUnitId: "wu",
    kind: "git",
    status: "ready",
    label: "Before change",
    metadata,
  });

  it("dispatches the preview only once its approval is granted", async () => {
    grantCloudAgents();
    addAgent({ id: "a", title: "Task", workUnitId: "wu", checkpoints: [checkpoint({})] });
    vi.spyOn(runtimeActions, "requestCheckpointRestorePreview").mockResolvedValue("s1");
    const dispatch = vi.spyOn(runtimeActions, "executeCheckpointRestorePreview").mockResolvedValue();
    render(<AgentPanel />);

    await userEvent.click(screen.getByRole("button", { name: "Request preview" }));
    expect(await screen.findByRole("button", { name: "Preview requested" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Dispatch preview" })).toBeDisabled();

    const approval = {
      kind: "single" as const,
      id: "s1",
      source: "gateway" as const,
      conversationId: null,
      requestedAt: 1,
      toolName: "restore",
      summary: "restore",
    };
    act(() => useApprovalStore.getState().upsertPending(approval));
    expect(screen.getByRole("button", { name: "Dispatch preview" })).toBeDisabled();
    act(() => useApprovalStore.getState().updatePending("s1", { state: "approved" }));
    await userEvent.click(screen.getByRole("button", { name: "Dispatch preview" }));
    expect(dispatch).toHaveBeenCalledWith("wu", "cp1", "s1");
    expect(screen.getByRole("button", { name: "Request preview" })).toBeEnabled();
  });

  it("keeps the apply request closed while the preview is truncated, and words an untold failure", async () => {
    grantCloudAgents();
    const truncated = checkpoint({ restorePreview: { state: "ready_for_review", truncated: true } });
    addAgent({ id: "a", title: "Task", workUnitId: "wu", checkpoints: [truncated] });
    render(<AgentPanel />);
    expect(screen.getByText("Preview truncated")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Request apply" })).toBeDisabled();

    act(() =>
      useAgentStore.getState().setWorkspaceState("wu", {
        checkpoints: [checkpoint({ restorePreview: { state: "ready_for_review" } })],
      }),
    );
    expect(screen.getByRole("button", { name: "Request apply" })).toBeEnabled();

    vi.spyOn(runtimeActions, "requestCheckpointRestoreApply").mockRejectedValueOnce(new Error(""));
    await userEvent.click(screen.getByRole("button", { name: "Request apply" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Workspace operation failed");
  });
});
