import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useApprovalStore, type PendingApproval } from "../../stores/approval-store";
import { useConnectionStore } from "../../stores/connection-store";
import { useContextStore } from "../../stores/context-store";
import { useSessionStore } from "../../stores/session-store";
import { useTimelineStore } from "../../stores/timeline-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { sendChatMessage } from "./send-message";

const WORKSPACE = { path: "/work/app", name: "app" };
let bridge: FakeBridge;
let sendFailure: string | null;

interface Sent {
  type: string;
  data: Record<string, unknown>;
}

function sent(): Sent[] {
  return bridge.calls
    .filter((call) => call.cmd === "ws_send")
    .map((call) => JSON.parse((call.args as { json: string }).json) as Sent);
}

beforeEach(() => {
  sendFailure = null;
  bridge = installFakeBridge((cmd, args) => {
    if (cmd === "ws_send" && sendFailure !== null) throw sendFailure;
    if (cmd === "workspace_read_file") {
      if (args.path === "missing.ts") throw "file not found";
      return `content of ${String(args.path)}`;
    }
    if (cmd.startsWith("plugin:store|")) throw "no store";
    return null;
  });
  useSessionStore.setState({ workspace: WORKSPACE, runtimeSessionId: "runtime-1", hydrated: true });
});

afterEach(() => {
  useSessionStore.getState().reset();
  useTimelineStore.getState().reset();
  useConnectionStore.getState().reset();
  useApprovalStore.getState().reset();
  useContextStore.getState().reset();
});

const single = (over: Partial<PendingApproval> = {}): PendingApproval =>
  ({
    kind: "single",
    id: "ap1",
    toolRunId: "run-1",
    source: "gateway",
    conversationId: "c1",
    requestedAt: 1,
    toolName: "write_file",
    summary: "write",
    ...over,
  }) as PendingApproval;

describe("sendChatMessage", () => {
  it("opens a new conversation before its first chat stream and sends history after", async () => {
    await sendChatMessage("hello");
    const [active, stream] = sent();
    const conversationId = useSessionStore.getState().conversationId;
    expect(active).toMatchObject({
      type: "set_active_conversation",
      data: { conversationId, targetSession: "runtime-1", workspaceId: "desktop:/work/app" },
    });
    expect(Object.keys(active?.data ?? {})).toEqual(["conversationId", "targetSession", "workspaceId", "timestamp"]);
    expect(stream).toMatchObject({
      type: "ai_chat_stream",
      data: {
        message: "hello",
        conversationId,
        mode: "aiChat",
        targetSession: "runtime-1",
        workspaceId: "desktop:/work/app",
      },
    });
    expect(stream?.data.requestId).toBe(stream?.data.messageId);
    expect(useSessionStore.getState().messages.map((m) => m.id)).toEqual([stream?.data.messageId]);

    await sendChatMessage("and again");
    expect(sent().map((m) => m.type)).toEqual(["set_active_conversation", "ai_chat_stream", "ai_chat_stream"]);
    expect(sent()[2]?.data.history).toEqual([{ role: "user", content: "hello" }]);
  });

  it("refuses without a runtime or, in Agent mode, without a folder", async () => {
    useSessionStore.setState({ runtimeSessionId: null });
    await expect(sendChatMessage("hi")).resolves.toBeUndefined();
    expect(useConnectionStore.getState().lastError).toBe(
      "Desktop runtime session is not ready yet. Wait for connection to finish and try again.",
    );

    const agentText =
      "Desktop Agent mode requires an open folder so it can run local file and terminal tools. Open a folder and try again.";
    useSessionStore.setState({ runtimeSessionId: "runtime-1", workspace: null, currentMode: "agent" });
    await sendChatMessage("merhaba");
    expect(useConnectionStore.getState().lastError).toBe(agentText);
    expect(useTimelineStore.getState().items).toMatchObject([
      { kind: "system-notice", variant: "error", text: agentText },
    ]);
    expect(sent()).toEqual([]);
    expect(useSessionStore.getState().conversationLocale).toBe("tr");
  });

  it("sends a plan request in plan permission mode and splits cascade text by intent", async () => {
    useSessionStore.setState({ permissionMode: "plan", conversationId: "c1" });
    await sendChatMessage("design the cache");
    expect(sent().map((m) => m.type)).toEqual(["ai.plan.generate"]);

    useSessionStore.setState({ permissionMode: "auto_run", currentMode: "cascade" });
    await sendChatMessage("explain how the router works");
    await sendChatMessage("fix the login bug");
    const [, chat, cascade] = sent();
    expect(chat).toMatchObject({ type: "ai_chat_stream", data: { mode: "aiChat" } });
    expect(cascade?.type).toBe("cascade.flow.create");
    expect(cascade?.data).not.toHaveProperty("messageId");
    expect(cascade?.data).not.toHaveProperty("history");
  });

  it("reports a failed send once, throws, and keeps the user message", async () => {
    useSessionStore.setState({ conversationId: "c1" });
    sendFailure = "ws not connected";
    await expect(sendChatMessage("one")).rejects.toBe("ws not connected");
    await expect(sendChatMessage("two")).rejects.toBe("ws not connected");
    const text = "Message could not be sent to the desktop runtime: ws not connected";
    expect(useConnectionStore.getState().lastError).toBe(text);
    const notices = useTimelineStore.getState().items.filter((item) => item.kind === "system-notice");
    expect(notices).toHaveLength(1);
    expect(useSessionStore.getState().messages.map((m) => m.content)).toEqual(["one", "two"]);
  });

  it("answers waiting approvals with a plain yes or no and blocks other text", async () => {
    useSessionStore.setState({ conversationId: "c1" });
    useApprovalStore.getState().upsertPending(single());
    useApprovalStore.getState().upsertPending(single({ id: "other", toolRunId: "run-2", targetSession: "runtime-9" }));

    await sendChatMessage("Yes!");
    expect(sent()).toMatchObject([
      { type: "tool_approval_decision", data: { toolRunId: "run-1", decision: "approved", conversationId: "c1" } },
    ]);
    expect(useTimelineStore.getState().items).toMatchObject([{ kind: "user-text", content: "Yes!" }]);

    await sendChatMessage("yes please");
    expect(sent()).toHaveLength(1);
    expect(useConnectionStore.getState().lastError).toBe(
      "A tool approval is waiting in this conversation. Approve or reject it before sending another message.",
    );
  });

  it("rejects a whole batch with one decision", async () => {
    useSessionStore.setState({ conversationId: "c1" });
    const items = ["a", "b", "c"].map((id) => ({ id, toolName: "t", summary: id }));
    useApprovalStore.getState().upsertPending({
      kind: "batch",
      id: "batch-1",
      source: "gateway",
      conversationId: "c1",
      requestedAt: 1,
      batch: items,
    });
    await sendChatMessage("no");
    expect(sent()).toEqual([
      {
        type: "tool.batch.approval.decision",
        data: { batchId: "batch-1", decisions: { a: "denied", b: "denied", c: "denied" }, conversationId: "c1" },
      },
    ]);
  });

  it("sends the picked files that could be read and the pick itself", async () => {
    useSessionStore.setState({ conversationId: "c1" });
    for (const relPath of ["a.ts", "missing.ts", "a.ts"]) {
      useContextStore.setState((s) => ({
        selectedFiles: [...s.selectedFiles, { path: `/work/app/${relPath}`, relPath, name: relPath }],
      }));
    }
    await sendChatMessage("look");
    const [stream] = sent();
    expect(stream?.data.context).toMatchObject({ files: [{ path: "a.ts", content: "content of a.ts" }] });
    expect(stream?.data.context).toMatchObject({ selectedWorkspaceContext: { source: "desktop_context_picker" } });
  });

  it("sends only a prompt for attachments without text, and invoked skills", async () => {
    useSessionStore.setState({ conversationId: "c1" });
    const file = (name: string) => ({ id: name, name, type: "image/png", size: 3, content: "QUJD" });
    await sendChatMessage("  ", [file("a.png"), file("b.png")]);
    await sendChatMessage("/review-code now");
    const [withFiles, withSkill] = sent();
    expect(withFiles?.data.message).toBe("Please review the attached files: a.png, b.png");
    expect(withFiles?.data.images).toHaveLength(2);
    expect(withFiles?.data).not.toHaveProperty("invokedSkills");
    expect(withSkill?.data.invokedSkills).toEqual(["review-code"]);
    expect(withSkill?.data.history).toEqual([
      {
        role: "user",
        content: "Please review the attached files: a.png, b.png",
        images: [file("a.png"), file("b.png")],
      },
    ]);
  });
});
