import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { NOT_A_GIT_REPOSITORY } from "../../lib/git-runner";
import { useApprovalStore, type SingleApproval } from "../../stores/approval-store";
import { useCapabilityStore } from "../../stores/capability-store";
import { useCommandStore, type CommandRun } from "../../stores/command-store";
import { useConnectionStore } from "../../stores/connection-store";
import { useContextStore } from "../../stores/context-store";
import { useGitStore } from "../../stores/git-store";
import { useMcpManagerStore } from "../../stores/mcp-manager-store";
import { useSessionStore } from "../../stores/session-store";
import { useTodoStore, type TodoItem } from "../../stores/todo-store";
import { useUIStore } from "../../stores/ui-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { OperationsCenter } from "./OperationsCenter";

vi.mock("../../lib/config", async (original) => ({
  ...(await original<typeof import("../../lib/config")>()),
  GATEWAY_HTTP: "https://gw.test",
}));

let bridge: FakeBridge;
let gitAnswer: unknown;

const gitStatusCalls = () => bridge.calls.filter((c) => (c.args as { name?: string }).name === "git_status");
const panel = (title: string) => screen.getByRole("region", { name: title });
const tile = (title: string) => screen.getByRole("group", { name: title });

function openWorkspace(): void {
  useSessionStore.setState({ workspace: { path: "/w", name: "w" } });
}

beforeEach(() => {
  gitAnswer = { success: true, result: { status: "", branch: "main", upstream: null, ahead: 0, behind: 0 } };
  bridge = installFakeBridge((cmd) => (cmd === "exec_tool" ? gitAnswer : null));
});

afterEach(() => {
  for (const store of [
    useSessionStore,
    useGitStore,
    useConnectionStore,
    useCommandStore,
    useContextStore,
    useTodoStore,
    useWorkspaceStore,
    useApprovalStore,
    useCapabilityStore,
    useMcpManagerStore,
  ]) {
    store.getState().reset();
  }
});

describe("git runner", () => {
  it("runs one status refresh on opening with an empty git store and none when reopened", async () => {
    openWorkspace();
    const first = render(<OperationsCenter />);
    await waitFor(() => expect(within(tile("Local workspace Git")).getByText("main")).toBeInTheDocument());
    expect(gitStatusCalls()).toHaveLength(1);
    expect(within(panel("Git runner")).getByText("Workspace repo")).toBeInTheDocument();
    first.unmount();

    render(<OperationsCenter />);
    expect(within(tile("Local workspace Git")).getByText("main")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Refresh diff" }));
    expect(gitStatusCalls()).toHaveLength(1);
  });

  it("without a workspace shows no workspace, disables the refreshes and runs nothing", () => {
    render(<OperationsCenter />);
    expect(within(tile("Local workspace Git")).getByText("No workspace")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Refresh status" })).toBeDisabled();
    expect(screen.getAllByRole("button", { name: "Refresh diff" })[0]).toBeDisabled();
    expect(screen.getByRole("button", { name: "Load diff" })).toBeDisabled();
    expect(bridge.calls.filter((c) => c.cmd === "exec_tool")).toEqual([]);
  });

  it("treats a folder outside a repository as a notice, not an alarm", async () => {
    gitAnswer = { success: false, error: "fatal: not a git repository (or any of the parent directories): .git" };
    openWorkspace();
    render(<OperationsCenter />);
    await waitFor(() => expect(within(tile("Local workspace Git")).getByText("Not a repo")).toBeInTheDocument());
    expect(tile("Local workspace Git")).toHaveAttribute("data-tone", "wait");
    expect(within(panel("Git runner")).getByRole("status")).toHaveTextContent(NOT_A_GIT_REPOSITORY);
    expect(within(panel("Change review")).getByText("Open a Git repository to review changes")).toBeInTheDocument();
    expect(within(panel("Git runner")).getByText("Open a Git repository workspace")).toBeInTheDocument();
  });

  it.each([
    ["UU a.txt\n", "1 local changes detected.", "error", "main"],
    ["M  a\nA  b\n?? c\n", "3 local changes detected.", "ready", "main"],
  ])("counts the status %j", async (rawStatus, detail, tone) => {
    gitAnswer = { success: true, result: { status: rawStatus, branch: "main" } };
    openWorkspace();
    render(<OperationsCenter />);
    await waitFor(() => expect(within(tile("Local workspace Git")).getByText(detail)).toBeInTheDocument());
    expect(tile("Local workspace Git")).toHaveAttribute("data-tone", tone);
    expect(within(tile("Conflicts")).getByText(rawStatus.startsWith("UU") ? "1" : "0")).toBeInTheDocument();
  });

  it("names a detached HEAD in the tile and the branch line", async () => {
    gitAnswer = { success: true, result: { status: "", branch: null } };
    openWorkspace();
    render(<OperationsCenter />);
    await waitFor(() => expect(within(tile("Local workspace Git")).getByText("Detached HEAD")).toBeInTheDocument());
    expect(screen.getByLabelText("Branch")).toHaveTextContent("detached HEAD");
  });

  it("keeps a runtime error equal to the git error out of the banner", async () => {
    gitAnswer = { success: false, error: "fatal: bad object HEAD" };
    useConnectionStore.getState().setError("fatal: bad object HEAD");
    openWorkspace();
    render(<OperationsCenter />);
    await waitFor(() => expect(within(tile("Local workspace Git")).getByText("Needs attention")).toBeInTheDocument());
    expect(screen.queryByRole("button", { name: "Dismiss" })).toBeNull();

    useConnectionStore.getState().setError("Socket closed");
    await userEvent.click(await screen.findByRole("button", { name: "Dismiss" }));
    expect(useConnectionStore.getState().lastError).toBeNull();
  });
});

describe("page frame", () => {
  it.each([
    ["disconnected", "idle", "Gateway is offline — Desktop runner cannot reach gw.test."],
    ["connecting", "wait", "Waiting on gateway handshake or runtime session. Spawned tools will queue until ready."],
  ] as const)("shows the runtime pending pill while %s", (status, tone, tooltip) => {
    useConnectionStore.getState().setStatus(status);
    render(<OperationsCenter />);
    const pill = screen.getByText("Runtime pending");
    expect(pill).toHaveAttribute("data-tone", tone);
    expect(pill).toHaveAttribute("title", tooltip);
  });

  it("shows the ready pill once the runtime session is negotiated", () => {
    useConnectionStore.setState({ status: "connected", runtimeState: "ready" });
    useSessionStore.setState({ runtimeSessionId: "rt-1" });
    render(<OperationsCenter />);
    expect(screen.getByText("Runtime ready")).toHaveAttribute("data-tone", "ready");
  });

  it("makes a counter a jump button only while its value is above 0", async () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    useSessionStore.setState({ conversationId: "c1" });
    render(<OperationsCenter />);
    expect(screen.queryByTitle("Jump to pending approvals")).toBeNull();
    expect(within(tile("Pending approvals")).getByText("0")).toBeInTheDocument();

    const approval = (id: string, conversationId: string): SingleApproval =>
      ({ kind: "single", id, conversationId, tool: "run_command", args: {} }) as unknown as SingleApproval;
    useApprovalStore.setState({
      pending: [approval("a1", "c1"), approval("a2", "c1"), approval("a3", "c1"), approval("a4", "other")],
    });
    const jump = await screen.findByTitle("Jump to pending approvals");
    expect(jump).toHaveTextContent("3");
    await userEvent.click(jump);
    expect(scrolled).toHaveBeenCalledWith({ behavior: "smooth", block: "start" });
    expect(scrolled.mock.contexts[0]).toBe(document.getElementById("cockpit-approvals"));
  });

  it("shows the workspace ownership placeholders without a workspace", () => {
    render(<OperationsCenter />);
    const ownership = panel("Workspace ownership");
    for (const text of ["No workspace open", "Open a workspace to enable local tools.", "desktop:<workspace-path>"]) {
      expect(within(ownership).getByText(text)).toBeInTheDocument();
    }
  });

  it("shows the open workspace with its desktop-scoped id", () => {
    openWorkspace();
    render(<OperationsCenter />);
    expect(within(panel("Workspace ownership")).getByText("desktop:/w")).toBeInTheDocument();
  });
});

describe("context picker, skills and commands", () => {
  const todo = (line: number, riskScore?: number): TodoItem =>
    ({
      id: `t${line}`,
      fileUri: "file:///w/a.ts",
      relativePath: "a.ts",
      line,
      text: `todo ${line}`,
      type: "TODO",
      riskScore,
    }) as TodoItem;

  it("offers at most 80 files and the 5 riskiest TODOs, toggling a TODO off on a second pick", async () => {
    openWorkspace();
    useGitStore.getState().updateStatus({ rawStatus: "", branch: "main", upstream: null, ahead: null, behind: null });
    const files = Array.from({ length: 90 }, (_, i) => ({
      path: `/w/f${i}.ts`,
      relPath: `f${i}.ts`,
      name: `f${i}.ts`,
      kind: "file" as const,
      size: 1,
      mtime: 0,
    }));
    useWorkspaceStore.setState({ files });
    useTodoStore.setState({ items: [todo(1), todo(2, 9), todo(3, 1), todo(4, 5), todo(5, 2), todo(6, 7)] });
    render(<OperationsCenter />);
    expect(within(screen.getByRole("list", { name: "Workspace files" })).getAllByRole("button")).toHaveLength(80);
    const todos = within(screen.getByRole("list", { name: "TODO context" })).getAllByRole("button");
    expect(todos.map((b) => b.textContent?.match(/a\.ts:\d+/)?.[0])).toEqual([
      "a.ts:2",
      "a.ts:6",
      "a.ts:4",
      "a.ts:5",
      "a.ts:3",
    ]);

    const clear = screen.getByRole("button", { name: "Clear" });
    expect(clear).toBeDisabled();
    await userEvent.click(todos[0] as HTMLElement);
    expect(useContextStore.getState().selectedTodos).toHaveLength(1);
    expect(clear).toBeEnabled();
    await userEvent.click(todos[0] as HTMLElement);
    expect(useContextStore.getState().selectedTodos).toEqual([]);
  });

  it("disables the filter and indexing without a workspace; indexing lists the workspace 8 deep", async () => {
    const view = render(<OperationsCenter />);
    expect(screen.getByPlaceholderText("Filter workspace files")).toBeDisabled();
    expect(screen.getByRole("button", { name: "Index files" })).toBeDisabled();
    view.unmount();

    const refresh = vi.spyOn(useWorkspaceStore.getState(), "refresh").mockResolvedValue();
    useWorkspaceStore.setState({ refresh });
    openWorkspace();
    render(<OperationsCenter />);
    await userEvent.click(screen.getByRole("button", { name: "Index files" }));
    expect(refresh).toHaveBeenCalledWith("/w", { maxDepth: 8 });
  });

  it("opens the library from the skills panel", async () => {
    render(<OperationsCenter />);
    await userEvent.click(screen.getByRole("button", { name: "Open library" }));
    expect(useUIStore.getState().mainView).toBe("library");
  });

  it("shows the first 5 of 6 runs and cancels every running one, ignoring failures", async () => {
    bridge = installFakeBridge((cmd, args) => {
      if (cmd === "cancel_tool" && args.requestId === "r1") throw new Error("already gone");
      return null;
    });
    const run = (i: number, status: CommandRun["status"]): CommandRun => ({
      requestId: `r${i}`,
      tool: "run_command",
      command: `cmd ${i}`,
      status,
      startedAt: i,
    });
    useCommandStore.setState({
      runs: [
        run(1, "running"),
        run(2, "completed"),
        run(3, "failed"),
        run(4, "completed"),
        run(5, "completed"),
        run(6, "running"),
      ],
    });
    render(<OperationsCenter />);
    const commands = panel("Command lifecycle");
    expect(within(commands).getByText("2 running")).toBeInTheDocument();
    expect(within(commands).getAllByRole("listitem")).toHaveLength(5);
    await userEvent.click(within(commands).getByRole("button", { name: "Cancel all (2)" }));
    await waitFor(() => expect(within(commands).getByRole("button", { name: "Cancel all (2)" })).toBeEnabled());
    expect(bridge.calls).toEqual([
      { cmd: "cancel_tool", args: { requestId: "r1" } },
      { cmd: "cancel_tool", args: { requestId: "r6" } },
    ]);
  });
});

describe("MCP servers", () => {
  it("shows the GitHub MCP server in the runtime surfaces, as the third health tile and in the repos panel", () => {
    useCapabilityStore
      .getState()
      .hydrate({ capabilities: [], features: { global: {}, role: {}, client: { mcp: true } } });
    useMcpManagerStore.getState().upsert({
      id: "github",
      displayName: "GitHub",
      command: "docker",
      args: [],
      status: "failed",
      installedAt: 0,
      tools: [],
    });
    render(<OperationsCenter />);
    const mcpPanel = panel("MCP servers");
    expect(within(mcpPanel).getByText("Capability gated")).toBeInTheDocument();
    expect(within(mcpPanel).getByTestId("mcp-manager-server")).toHaveAttribute("data-status", "failed");
    expect(mcpPanel.closest("details")).toHaveTextContent("Runtime surfaces");

    const tiles = within(panel("Git runner"))
      .getAllByRole("group")
      .filter((g) => g.hasAttribute("data-tone"));
    expect(tiles.map((t) => t.getAttribute("aria-label"))).toEqual([
      "Local workspace Git",
      "GitHub account",
      "GitHub MCP",
    ]);
    expect(within(tile("GitHub MCP")).getByText("Failed")).toBeInTheDocument();
    expect(tile("GitHub MCP")).toHaveAttribute("data-tone", "error");
    expect(within(tile("GitHub repos")).getByText("GitHub MCP could not start.")).toBeInTheDocument();
  });
});
