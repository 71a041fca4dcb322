import { afterEach, describe, expect, it } from "vitest";

import { useActivityStore } from "../stores/activity-store";
import { useConnectionStore } from "../stores/connection-store";
import { useMcpManagerStore } from "../stores/mcp-manager-store";
import { usePreviewStore } from "../stores/preview-store";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";
import { installFakeBridge } from "../test/fake-bridge";

afterEach(() => useSessionStore.getState().reset());

describe("workspace-scoped reset", () => {
  it("empties the runtime's stores on a workspace change and keeps conversations and recent workspaces", () => {
    installFakeBridge();
    const conversation = { id: "c1", title: "t", createdAt: 1, updatedAt: 1, messageCount: 0, messages: [] };
    const recent = [{ path: "/a", name: "a" }];
    useSessionStore.setState({ workspace: recent[0], recentWorkspaces: recent, conversations: [conversation] });
    useTimelineStore.getState().appendSystemNotice({ variant: "info", text: "x" });
    useActivityStore.getState().addItem({ id: "a1", kind: "tool", title: "read", ts: 1 });
    usePreviewStore.getState().failScan("boom");
    useMcpManagerStore.getState().setError("mcp down");
    useConnectionStore.setState({ status: "connected", runtimeState: "ready", lastError: "e" });

    useSessionStore.getState().setWorkspace({ path: "/b", name: "b" });

    expect(useTimelineStore.getState().items).toEqual([]);
    expect(useActivityStore.getState().items).toEqual([]);
    expect(usePreviewStore.getState().lastError).toBeNull();
    expect(useMcpManagerStore.getState().error).toBeNull();
    expect(useConnectionStore.getState()).toMatchObject({ status: "disconnected", runtimeState: "idle", lastError: null });
    expect(useSessionStore.getState().conversations).toEqual([conversation]);
    expect(useSessionStore.getState().recentWorkspaces.map((w) => w.path)).toEqual(["/b", "/a"]);
  });
});
