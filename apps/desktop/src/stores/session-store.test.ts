import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { switchWorkspace } from "../lib/workspace/switch-workspace";
import { installFakeBridge } from "../test/fake-bridge";
import { createFakePrefs, type FakePrefs } from "../test/fake-prefs";
import type { ChatMessage, ConversationRecord } from "../types/session";
import type { User } from "../types/user";
import { useAuthStore } from "./auth-store";
import { useConnectionStore } from "./connection-store";
import { useSessionStore } from "./session-store";
import { useTimelineStore } from "./timeline-store";

const user = (id: string): User => ({ id, email: `${id}@x.test`, name: id, role: "user", plan: "", planCode: "" });
const msg = (id: string, content: string, ts: number, role: ChatMessage["role"] = "user"): ChatMessage => ({
  id,
  role,
  content,
  ts,
});
const record = (id: string, messages: ChatMessage[], extra: Partial<ConversationRecord> = {}) => ({
  id,
  title: id,
  createdAt: messages[0]?.ts ?? 0,
  updatedAt: messages[messages.length - 1]?.ts ?? 0,
  messageCount: messages.length,
  messages,
  ...extra,
});

let prefs: FakePrefs;

function usePrefs(initial: Record<string, unknown> = {}) {
  prefs = createFakePrefs(initial);
  installFakeBridge((cmd, args) => prefs.answer(cmd, args));
}

beforeEach(() => usePrefs());

afterEach(() => {
  useSessionStore.getState().reset();
  useAuthStore.getState().clearSession();
  useConnectionStore.getState().reset();
  useTimelineStore.getState().reset();
});

describe("session store messages", () => {
  it("titles a conversation from a long first user message and ignores a repeated id", async () => {
    const store = useSessionStore.getState();
    store.setConversationId("c1");
    const text = "x".repeat(50);
    store.appendMessage(msg("m1", `  ${text} `, 1));
    await vi.waitFor(() => expect(prefs.saves).toBe(1));
    expect(useSessionStore.getState().conversations[0]?.title).toBe(`${"x".repeat(39)}...`);
    const stored = prefs.saved?.["session.conversations.by_user.__anon"] as ConversationRecord[];
    expect(stored.map((c) => c.id)).toEqual(["c1"]);

    store.appendMessage(msg("m1", "other", 2));
    await Promise.resolve();
    expect(useSessionStore.getState().messages).toHaveLength(1);
    expect(prefs.saves).toBe(1);
  });

  it("keeps a message in memory only while no conversation is active", () => {
    useSessionStore.getState().appendMessage(msg("m1", "hi", 1));
    expect(useSessionStore.getState().messages).toHaveLength(1);
    expect(useSessionStore.getState().conversations).toEqual([]);
  });
});

describe("session store workspaces", () => {
  it("keeps the six newest distinct workspaces and moves a reopened one to the front", () => {
    const store = useSessionStore.getState();
    for (let i = 1; i <= 7; i++) store.setWorkspace({ path: `/w${i}`, name: `w${i}` });
    expect(useSessionStore.getState().recentWorkspaces.map((w) => w.path)).toEqual([
      "/w7",
      "/w6",
      "/w5",
      "/w4",
      "/w3",
      "/w2",
    ]);
    store.setWorkspace({ path: "/w4", name: "w4" });
    expect(useSessionStore.getState().recentWorkspaces.map((w) => w.path)).toEqual([
      "/w4",
      "/w7",
      "/w6",
      "/w5",
      "/w3",
      "/w2",
    ]);
  });

  it("counts a new name for the same path as a change and resets the workspace-scoped stores", () => {
    const store = useSessionStore.getState();
    switchWorkspace({ path: "/w", name: "one" });
    store.setConversationId("c1");
    useConnectionStore.setState({ status: "connected", runtimeState: "ready" });
    useTimelineStore.getState().appendUserText({ content: "hi" });

    switchWorkspace({ path: "/w", name: "two" });
    expect(useSessionStore.getState().conversationId).toBeNull();
    expect(useConnectionStore.getState()).toMatchObject({ status: "disconnected", runtimeState: "idle" });
    expect(useTimelineStore.getState().items).toEqual([]);
    expect(useSessionStore.getState().recentWorkspaces).toEqual([{ path: "/w", name: "two" }]);
  });
});

describe("session store hydration", () => {
  it("drops unusable stored records and picks the open workspace's newest conversation", async () => {
    usePrefs({
      "session.workspace.by_user.u1": { path: "/a", name: "a" },
      "session.conversations.by_user.u1": [
        record("no-ts", [{ id: "m", role: "user", content: "x", ts: "yesterday" } as unknown as ChatMessage]),
        record("other-folder", [msg("m", "x", 90)], { workspacePath: "/b" }),
        record("deleted", [msg("m", "x", 80)]),
        record("mine", [msg("m", "x", 10), msg("n", "y", 20, "assistant")], { workspacePath: "/a" }),
        { id: 5, title: "bad id", messages: [msg("m", "x", 1)] },
      ],
      "session.deleted_conversations.by_user.u1": ["deleted", "", "deleted", 7],
    });
    useAuthStore.getState().setSession({ accessToken: "t", user: user("u1") });
    await useSessionStore.getState().hydrate();

    const state = useSessionStore.getState();
    expect(state.hydrated).toBe(true);
    expect(state.conversations.map((c) => c.id)).toEqual(["other-folder", "mine"]);
    expect(state.deletedConversationIds).toEqual(["deleted"]);
    expect(state.conversationId).toBe("mine");
    expect(state.messages.map((m) => m.id)).toEqual(["m", "n"]);
  });

  it("shows each user only their own conversations", async () => {
    usePrefs({ "session.conversations.by_user.u1": [record("c1", [msg("m", "x", 1)])] });
    useAuthStore.getState().setSession({ accessToken: "t", user: user("u2") });
    await useSessionStore.getState().hydrate();
    expect(useSessionStore.getState().conversations).toEqual([]);
  });

  it("lets the first signed-in user inherit the legacy workspace once and never the anonymous scope", async () => {
    usePrefs({ "session.workspace": { path: "/old", name: "old" } });
    await useSessionStore.getState().hydrate();
    expect(useSessionStore.getState().workspace).toBeNull();

    useSessionStore.getState().reset();
    useAuthStore.getState().setSession({ accessToken: "t", user: user("u1") });
    await useSessionStore.getState().hydrate();
    expect(useSessionStore.getState().workspace).toEqual({ path: "/old", name: "old" });
    expect(prefs.saved).toMatchObject({
      "session.workspace.by_user.u1": { path: "/old", name: "old" },
      "session.recent_workspaces.by_user.u1": [{ path: "/old", name: "old" }],
    });
    expect(prefs.data.has("session.workspace")).toBe(false);
  });

  it("ends hydrated and empty when the file cannot be read", async () => {
    installFakeBridge(() => {
      throw new Error("store plug-in missing");
    });
    createFakePrefs();
    await useSessionStore.getState().hydrate();
    expect(useSessionStore.getState()).toMatchObject({ hydrated: true, conversations: [] });
  });
});

describe("session store conversation list", () => {
  it("deletes the active conversation, empties the chat and restores it on undo", async () => {
    const store = useSessionStore.getState();
    store.setConversationId("c1");
    store.appendMessage(msg("m1", "hello", 1));
    const saved = useSessionStore.getState().conversations[0] as ConversationRecord;

    await store.deleteConversation("c1");
    expect(useSessionStore.getState()).toMatchObject({ conversationId: null, messages: [], conversations: [] });
    expect(store.isConversationDeleted("c1")).toBe(true);
    expect(prefs.saved?.["session.deleted_conversations.by_user.__anon"]).toEqual(["c1"]);

    await store.restoreConversation(saved);
    expect(useSessionStore.getState().conversations.map((c) => c.id)).toEqual(["c1"]);
    expect(store.isConversationDeleted("c1")).toBe(false);
  });

  it("keeps stored messages when a remote record comes without any", () => {
    const store = useSessionStore.getState();
    store.setConversationId("c1");
    store.appendMessage(msg("m1", "hello", 10));
    store.appendMessage(msg("m2", "there", 20, "assistant"));
    store.mergeRemoteConversations([record("c1", [], { title: "Remote", updatedAt: 30, messageCount: 1 })]);
    const merged = useSessionStore.getState().conversations[0];
    expect(merged).toMatchObject({ title: "Remote", updatedAt: 30, messageCount: 2, createdAt: 10 });
    expect(merged?.messages.map((m) => m.id)).toEqual(["m1", "m2"]);
  });
});
