import { afterEach, describe, expect, it } from "vitest";

import { useActivityStore } from "../stores/activity-store";
import { useAgentStore } from "../stores/agent-store";
import { useApprovalStore } from "../stores/approval-store";
import { useBrowserAutomationStore } from "../stores/browser-automation-store";
import { useCheckpointStore } from "../stores/checkpoint-store";
import { useCommandStore } from "../stores/command-store";
import { useConnectionStore } from "../stores/connection-store";
import { useContextStore } from "../stores/context-store";
import { useCustomModesStore } from "../stores/custom-modes-store";
import { useGitStore } from "../stores/git-store";
import { useMcpManagerStore } from "../stores/mcp-manager-store";
import { usePatchReviewStore } from "../stores/patch-review-store";
import { usePreviewStore } from "../stores/preview-store";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";
import { useTodoStore } from "../stores/todo-store";
import { installFakeBridge } from "../test/fake-bridge";
import { switchWorkspace } from "./workspace/switch-workspace";
import { dispatchWsEvent } from "./ws-dispatch";

afterEach(() => useSessionStore.getState().reset());

describe("workspace-scoped reset", () => {
  it("empties timeline, activity, agents, approvals, command runs, picked context and custom modes on a workspace change; keeps conversations and recents", () => {
    installFakeBridge();
    const conversation = { id: "c1", title: "t", createdAt: 1, updatedAt: 1, messageCount: 0, messages: [] };
    const recent = [{ path: "/a", name: "a" }];
    useSessionStore.setState({ workspace: recent[0], recentWorkspaces: recent, conversations: [conversation] });
    useTimelineStore.getState().appendSystemNotice({ variant: "info", text: "x" });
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
    useAgentStore.getState().upsert({ id: "g1", source: "background", title: "t", status: "running", progress: 0 });
    useApprovalStore.getState().upsertPending({
      kind: "single",
      id: "ap1",
      source: "gateway",
      conversationId: null,
      requestedAt: 1,
      toolName: "t",
      summary: "s",
    });
    useCommandStore.getState().start({ requestId: "q1", tool: "run_command", command: "ls" });
    usePreviewStore.getState().failScan("boom");
    useMcpManagerStore.getState().setError("mcp down");
    useBrowserAutomationStore.getState().upsert({
      id: "desktop-browser-1",
      conversationId: "c1",
      targetSession: null,
      status: "active",
      url: null,
      title: null,
      startedAt: 1,
      updatedAt: 1,
      actions: [],
    });
    useConnectionStore.setState({ status: "connected", runtimeState: "ready", lastError: "e" });
    useContextStore.getState().toggleFile({ path: "/a/x.ts", relPath: "x.ts", name: "x.ts" });
    useCustomModesStore.getState().replaceModes([
      {
        id: "m1",
        name: "R",
        icon: "eye",
        description: "",
        systemPrompt: "",
        allowedTools: [],
        deniedTools: [],
        autoApprove: [],
        isBuiltIn: false,
        isPublic: false,
      },
    ]);

    switchWorkspace({ path: "/b", name: "b" });

    expect(useTimelineStore.getState().items).toEqual([]);
    expect(useActivityStore.getState().items).toEqual([]);
    expect(useAgentStore.getState().agents).toEqual([]);
    expect(useApprovalStore.getState()).toMatchObject({ pending: [], resolved: [] });
    expect(useCommandStore.getState().runs).toEqual([]);
    expect(useContextStore.getState().toPayload()).toBeNull();
    expect(useCustomModesStore.getState()).toMatchObject({ hydrated: false, modes: [] });
    expect(usePreviewStore.getState().lastError).toBeNull();
    expect(useMcpManagerStore.getState().error).toBeNull();
    expect(useBrowserAutomationStore.getState().sessions).toEqual([]);
    expect(useConnectionStore.getState()).toMatchObject({
      status: "disconnected",
      runtimeState: "idle",
      lastError: null,
    });
    expect(useSessionStore.getState().conversations).toEqual([conversation]);
    expect(useSessionStore.getState().recentWorkspaces.map((w) => w.path)).toEqual(["/b", "/a"]);
  });

  it("empties the git, patch review, checkpoint and TODO stores when the gateway rejects the runtime", () => {
    installFakeBridge();
    useGitStore.getState().recordOperation({ tool: "git_push", status: "failed", summary: "x" });
    usePatchReviewStore.setState({
      sessions: [
        {
          id: "p",
          conversationId: null,
          targetSession: null,
          workspaceId: null,
          origin: "agent",
          status: "pending",
          summary: "",
          files: [],
          createdAt: 1,
          updatedAt: 1,
        },
      ],
    });
    useCheckpointStore.getState().upsert({ id: "c", workspaceId: "w", fileUri: "a", createdAt: 1, createdBy: "u" });
    useTodoStore.getState().setError("e");

    dispatchWsEvent({ kind: "message", data: { type: "error", message: "rejected" } });

    expect(useGitStore.getState().lastOperation).toBeNull();
    expect(usePatchReviewStore.getState().sessions).toEqual([]);
    expect(useCheckpointStore.getState().checkpoints).toEqual([]);
    expect(useTodoStore.getState().error).toBeNull();
  });
});
