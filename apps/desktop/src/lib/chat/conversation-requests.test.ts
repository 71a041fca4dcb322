import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useSessionStore } from "../../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import type { ChatMessage, ConversationRecord } from "../../types/session";
import { dispatchWsEvent } from "../ws-dispatch";

let bridge: FakeBridge;
const sent = () =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as { type: string; data: Record<string, unknown> });

/** Dispatches a gateway request and waits for its one answer. */
async function ask(type: string, fields: Record<string, unknown>) {
  const before = sent().length;
  dispatchWsEvent({ kind: "message", data: { type, ...fields } });
  await vi.waitFor(() => expect(sent().length).toBe(before + 1));
  return sent()[before]!;
}

const message = (id: string, role: ChatMessage["role"], content: string, ts: number): ChatMessage => ({
  id,
  role,
  content,
  ts,
});

function record(id: string, updatedAt: number, fields: Partial<ConversationRecord> = {}): ConversationRecord {
  const messages = [
    message(`${id}-1`, "user", `question ${id}`, updatedAt - 10),
    message(`${id}-2`, "assistant", `answer ${id}`, updatedAt),
  ];
  return {
    id,
    title: `Title ${id}`,
    createdAt: updatedAt - 10,
    updatedAt,
    messageCount: 2,
    workspacePath: "/w",
    messages,
    ...fields,
  };
}

beforeEach(() => {
  bridge = installFakeBridge();
  useSessionStore.setState({
    workspace: { path: "/w", name: "w" },
    conversations: [record("c3", 3_000), record("c2", 2_000), record("c1", 1_000)],
  });
});

afterEach(() => {
  useSessionStore.getState().reset();
  vi.restoreAllMocks();
});

describe("get_conversation_history", () => {
  it.each([
    ["0", 0, 1],
    ["a negative number", -4, 1],
    ["2.9", 2.9, 2],
    ["a text", "10", 3],
    ["none", undefined, 3],
  ])("holds the limit %s to what it allows", async (_name, limit, count) => {
    const answer = await ask("get_conversation_history", { requestId: "h1", limit });
    expect(answer.data.conversations).toHaveLength(count);
    expect(answer.data.totalCount).toBe(count);
  });

  it("sends at most 100 previews and 50 without a limit", async () => {
    useSessionStore.setState({
      conversations: Array.from({ length: 120 }, (_, i) => record(`c${i}`, 100_000 - i)),
    });
    expect((await ask("get_conversation_history", { limit: 500 })).data.totalCount).toBe(100);
    expect((await ask("get_conversation_history", {})).data.totalCount).toBe(50);
  });

  it("answers with previews of the open workspace's conversations, newest first", async () => {
    const long = "x".repeat(150);
    useSessionStore.setState({
      conversations: [
        record("c3", 3_000, { title: "", messages: [message("m", "user", long, 3_000)], messageCount: 1 }),
        record("elsewhere", 2_500, { workspacePath: "/other" }),
        record("c1", 1_000, { workspacePath: undefined }),
      ],
    });
    vi.spyOn(crypto, "randomUUID").mockReturnValue("0000-1-2-3-uuid");
    const answer = await ask("get_conversation_history", { workspaceId: "desktop:/w", targetSession: "r1" });
    expect(answer).toEqual({
      type: "conversation_history_response",
      data: {
        requestId: "0000-1-2-3-uuid",
        success: true,
        conversations: [
          {
            id: "c3",
            title: "Desktop conversation",
            mode: "aiChat",
            messageCount: 1,
            createdAt: new Date(2_990).toISOString(),
            updatedAt: new Date(3_000).toISOString(),
            lastMessage: "x".repeat(100),
            metadata: { sourceSurface: "desktop_app" },
          },
          expect.objectContaining({ id: "c1", title: "Title c1", lastMessage: "answer c1" }),
        ],
        totalCount: 2,
        timestamp: expect.any(String),
      },
    });
  });

  it("puts the shown conversation first with its unsaved messages and the session's mode", async () => {
    useSessionStore.setState({
      conversationId: "c1",
      currentMode: "agent",
      messages: [message("a", "assistant", "hi there", 5_000), message("b", "user", "hello", 6_000)],
    });
    const { data } = await ask("get_conversation_history", { requestId: "h2" });
    expect(data.conversations).toEqual([
      expect.objectContaining({
        id: "c1",
        title: "hello",
        mode: "agent",
        messageCount: 2,
        createdAt: new Date(5_000).toISOString(),
        updatedAt: new Date(6_000).toISOString(),
        lastMessage: "hello",
      }),
      expect.objectContaining({ id: "c3", mode: "aiChat" }),
      expect.objectContaining({ id: "c2", mode: "aiChat" }),
    ]);
  });

  it.each([
    ["an empty text", ""],
    ["a number", 42],
    ["a record", { path: "/other" }],
  ])("takes a workspace id that is %s as none", async (_name, workspaceId) => {
    const answer = await ask("get_conversation_history", { requestId: "h4", workspaceId });
    expect(answer.data).toMatchObject({ requestId: "h4", success: true, totalCount: 3 });
    const { data } = await ask("get_conversation", { requestId: "g4", conversationId: "c1", workspaceId });
    expect(data).toMatchObject({ success: true, conversation: expect.objectContaining({ id: "c1" }) });
  });

  it.each([
    ["another folder's workspace id", { path: "/w", name: "w" }],
    ["any workspace id while no folder is open", null],
  ])("refuses %s", async (_name, workspace) => {
    useSessionStore.setState({ workspace });
    const answer = await ask("get_conversation_history", { requestId: "h3", workspaceId: "desktop:/other" });
    expect(answer).toEqual({
      type: "conversation_history_response",
      data: {
        requestId: "h3",
        success: false,
        conversations: [],
        error: "Workspace mismatch: this desktop runtime does not own the requested workspace",
      },
    });
  });
});

describe("get_conversation", () => {
  it("returns the shown conversation with its in-memory messages and the session's mode", async () => {
    useSessionStore.setState({
      conversationId: "c2",
      currentMode: "plan",
      messages: [
        ...record("c2", 2_000).messages,
        { ...message("c2-3", "assistant", "not saved yet", 2_500), model: "m1" },
        {
          ...message("c2-4", "user", "see this", 2_600),
          attachments: [{ id: "a1", name: "a.png", type: "image/png", size: 3, content: "QUJD" }],
        },
      ],
    });
    const answer = await ask("get_conversation", { requestId: "g1", conversationId: "c2", workspaceId: "desktop:/w" });
    expect(answer.data).toEqual({
      requestId: "g1",
      conversationId: "c2",
      success: true,
      conversation: {
        id: "c2",
        title: "question c2",
        mode: "plan",
        createdAt: new Date(1_990).toISOString(),
        updatedAt: new Date(2_600).toISOString(),
        metadata: { sourceSurface: "desktop_app" },
        messages: [
          { id: "c2-1", role: "user", content: "question c2", timestamp: new Date(1_990).toISOString() },
          { id: "c2-2", role: "assistant", content: "answer c2", timestamp: new Date(2_000).toISOString() },
          {
            id: "c2-3",
            role: "assistant",
            content: "not saved yet",
            timestamp: new Date(2_500).toISOString(),
            model: "m1",
          },
          {
            id: "c2-4",
            role: "user",
            content: "see this",
            timestamp: new Date(2_600).toISOString(),
            images: [{ id: "a1", name: "a.png", type: "image/png", size: 3, content: "QUJD" }],
          },
        ],
      },
      error: null,
      timestamp: expect.any(String),
    });
  });

  it("returns another stored conversation in chat mode", async () => {
    useSessionStore.setState({ conversationId: "c2", currentMode: "plan", messages: record("c2", 2_000).messages });
    const { data } = await ask("get_conversation", { requestId: "g2", conversationId: "c3" });
    expect(data.conversation).toMatchObject({ id: "c3", title: "Title c3", mode: "aiChat" });
  });

  it.each([
    ["no conversation id", {}, null],
    ["an unknown id", { conversationId: "nope" }, "nope"],
    ["another workspace", { conversationId: "c1", workspaceId: "desktop:/other" }, "c1"],
  ])("answers not found for %s", async (_name, fields, conversationId) => {
    const answer = await ask("get_conversation", { requestId: "g3", ...fields });
    expect(answer).toEqual({
      type: "conversation_response",
      data: {
        requestId: "g3",
        conversationId,
        success: false,
        conversation: null,
        error: "Conversation not found on this desktop runtime",
        timestamp: expect.any(String),
      },
    });
  });
});
