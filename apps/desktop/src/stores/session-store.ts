import { create } from "zustand";

import {
  cleanConversations,
  cleanDeletedIds,
  cleanRecentWorkspaces,
  cleanWorkspace,
  MAX_DELETED_IDS,
  MAX_RECENT_WORKSPACES,
  pickActiveConversation,
  pushFront,
  sortAndCapConversations,
  titleFromMessages,
  UNTITLED_CHAT,
} from "../lib/session/conversation-records";
import { loadStore, type KeyValueStore } from "../lib/app/plugin-store";
import type { ChatMessage, ConversationRecord, Workspace } from "../types/session";
import { useAuthStore } from "./auth-store";

export type DesktopUiMode = "aiChat" | "agent" | "plan" | "cascade";
export type PermissionMode = "ask" | "auto_read" | "auto_run" | "plan";

interface SessionData {
  /** False until `hydrate` has run (also when it failed). */
  hydrated: boolean;
  workspace: Workspace | null;
  recentWorkspaces: Workspace[];
  conversations: ConversationRecord[];
  deletedConversationIds: string[];
  runtimeSessionId: string | null;
  conversationId: string | null;
  localNewConversationPending: boolean;
  messages: ChatMessage[];
  currentMode: DesktopUiMode;
  permissionMode: PermissionMode;
  conversationLocale: string;
  pendingPlan: boolean;
  activeCascadeFlowId: string | null;
}

interface SessionActions {
  /** Loads the current user's stored state from "prefs.json". */
  hydrate: () => Promise<void>;
  /**
   * The session's part of a workspace switch: a changed workspace (path or name) drops the
   * runtime session and the active conversation. Callers go through `switchWorkspace`, which runs
   * the workspace-scoped reset of the other stores first.
   */
  setWorkspace: (workspace: Workspace | null) => void;
  setRuntimeSessionId: (id: string | null) => void;
  setConversationId: (id: string | null) => void;
  setCurrentMode: (mode: DesktopUiMode) => void;
  setPermissionMode: (mode: PermissionMode) => void;
  setConversationLocale: (locale: string) => void;
  setPendingPlan: (pending: boolean) => void;
  setActiveCascadeFlowId: (id: string | null) => void;
  appendMessage: (message: ChatMessage) => void;
  truncateMessagesAt: (id: string, keep?: "including" | "before") => void;
  startNewConversation: () => void;
  selectConversation: (id: string) => void;
  deleteConversation: (id: string) => Promise<void>;
  isConversationDeleted: (id: unknown) => boolean;
  restoreConversation: (record: ConversationRecord) => Promise<void>;
  mergeRemoteConversations: (records: readonly ConversationRecord[]) => void;
  /** Forgets the runtime session and the active conversation; keeps workspace and history. */
  clearRuntimeState: () => void;
  reset: () => void;
}

export type SessionState = SessionData & SessionActions;

const PREFS_FILE = "prefs.json";
const ANON_SCOPE = "__anon";
const LEGACY_WORKSPACE_KEY = "session.workspace";

const initialData: SessionData = {
  hydrated: false,
  workspace: null,
  recentWorkspaces: [],
  conversations: [],
  deletedConversationIds: [],
  runtimeSessionId: null,
  conversationId: null,
  localNewConversationPending: false,
  messages: [],
  currentMode: "aiChat",
  permissionMode: "auto_run",
  conversationLocale: "en",
  pendingPlan: false,
  activeCascadeFlowId: null,
};

// The scope is read at every read or write, so a write after a change of user lands in the new
// user's keys.
function keys() {
  const scope = useAuthStore.getState().user?.id ?? ANON_SCOPE;
  return {
    signedIn: scope !== ANON_SCOPE,
    workspace: `session.workspace.by_user.${scope}`,
    recent: `session.recent_workspaces.by_user.${scope}`,
    conversations: `session.conversations.by_user.${scope}`,
    deleted: `session.deleted_conversations.by_user.${scope}`,
  };
}

// Persistence failures are ignored: the in-memory state stays as changed.
function persist(write: (prefs: KeyValueStore) => Promise<void>): Promise<void> {
  return loadStore(PREFS_FILE)
    .then(async (prefs) => {
      await write(prefs);
      await prefs.save();
    })
    .catch(() => {});
}

interface Stored {
  workspace: Workspace | null;
  recentWorkspaces: Workspace[];
  conversations: ConversationRecord[];
  deletedConversationIds: string[];
}

async function readStored(prefs: KeyValueStore): Promise<Stored> {
  const k = keys();
  const stored: Stored = {
    workspace: cleanWorkspace(await prefs.get(k.workspace)),
    recentWorkspaces: cleanRecentWorkspaces(await prefs.get(k.recent)),
    conversations: cleanConversations(await prefs.get(k.conversations)),
    deletedConversationIds: cleanDeletedIds(await prefs.get(k.deleted)),
  };
  if (stored.workspace !== null || !k.signedIn) return stored;
  // An older version kept one workspace for everybody: the first signed-in user inherits it.
  const legacy = cleanWorkspace(await prefs.get(LEGACY_WORKSPACE_KEY));
  if (legacy === null) return stored;
  stored.workspace = legacy;
  stored.recentWorkspaces = pushFront(
    stored.recentWorkspaces,
    legacy,
    (w) => w.path === legacy.path,
    MAX_RECENT_WORKSPACES,
  );
  await prefs.set(k.workspace, legacy);
  await prefs.set(k.recent, stored.recentWorkspaces);
  await prefs.delete(LEGACY_WORKSPACE_KEY);
  await prefs.save();
  return stored;
}

function sameWorkspace(a: Workspace | null, b: Workspace | null): boolean {
  return a?.path === b?.path && a?.name === b?.name;
}

function persistConversations(conversations: ConversationRecord[]): Promise<void> {
  return persist((prefs) => prefs.set(keys().conversations, conversations));
}

function persistDeletion(conversations: ConversationRecord[], deleted: string[]): Promise<void> {
  const k = keys();
  return persist(async (prefs) => {
    await prefs.set(k.conversations, conversations);
    await prefs.set(k.deleted, deleted);
  });
}

function rebuildActiveRecord(state: SessionData, messages: ChatMessage[]): ConversationRecord[] {
  const id = state.conversationId;
  const first = messages[0];
  const last = messages[messages.length - 1];
  if (id === null || first === undefined || last === undefined) return state.conversations;
  const existing = state.conversations.find((c) => c.id === id);
  const keepTitle = existing !== undefined && existing.title !== "" && existing.title !== UNTITLED_CHAT;
  const record: ConversationRecord = {
    id,
    title: keepTitle ? existing.title : titleFromMessages(messages),
    createdAt: existing?.createdAt ?? first.ts,
    updatedAt: last.ts,
    messageCount: messages.length,
    messages,
  };
  const workspacePath = state.workspace?.path ?? existing?.workspacePath;
  if (workspacePath !== undefined) record.workspacePath = workspacePath;
  return sortAndCapConversations([record, ...state.conversations.filter((c) => c.id !== id)]);
}

function mergeOne(remote: ConversationRecord, stored: ConversationRecord | undefined) {
  if (stored === undefined || remote.messages.length > 0 || stored.messages.length === 0) {
    return remote;
  }
  const merged: ConversationRecord = {
    ...remote,
    messages: stored.messages,
    createdAt: remote.createdAt || stored.createdAt,
    messageCount: Math.max(remote.messageCount, stored.messageCount, stored.messages.length),
  };
  if (merged.workspacePath === undefined && stored.workspacePath !== undefined) {
    merged.workspacePath = stored.workspacePath;
  }
  return merged;
}

export const useSessionStore = create<SessionState>()((set, get) => ({
  ...initialData,

  hydrate: async () => {
    try {
      const stored = await readStored(await loadStore(PREFS_FILE));
      const conversations = stored.conversations.filter((c) => !stored.deletedConversationIds.includes(c.id));
      const active = pickActiveConversation(conversations, stored.workspace);
      set({
        ...stored,
        conversations,
        conversationId: active?.id ?? null,
        messages: active?.messages ?? [],
        localNewConversationPending: false,
        hydrated: true,
      });
    } catch {
      set({ hydrated: true });
    }
  },

  setWorkspace: (workspace) => {
    const changed = !sameWorkspace(get().workspace, workspace);
    const recentWorkspaces =
      workspace === null
        ? get().recentWorkspaces
        : pushFront(get().recentWorkspaces, workspace, (w) => w.path === workspace.path, MAX_RECENT_WORKSPACES);
    set({ workspace, recentWorkspaces });
    if (changed) {
      set({ runtimeSessionId: null, conversationId: null, localNewConversationPending: false, messages: [] });
    }
    const k = keys();
    void persist(async (prefs) => {
      if (workspace === null) await prefs.delete(k.workspace).then(() => {});
      else await prefs.set(k.workspace, workspace);
      await prefs.set(k.recent, recentWorkspaces);
    });
  },

  setRuntimeSessionId: (runtimeSessionId) => set({ runtimeSessionId }),
  setConversationId: (conversationId) => set({ conversationId, localNewConversationPending: false }),
  setCurrentMode: (currentMode) => set({ currentMode }),
  setPermissionMode: (permissionMode) => set({ permissionMode }),
  setConversationLocale: (conversationLocale) => set({ conversationLocale }),
  setPendingPlan: (pendingPlan) => set({ pendingPlan }),
  setActiveCascadeFlowId: (activeCascadeFlowId) => set({ activeCascadeFlowId }),

  appendMessage: (message) => {
    const state = get();
    if (state.messages.some((m) => m.id === message.id)) return;
    const messages = [...state.messages, message];
    if (state.conversationId === null) {
      set({ messages });
      return;
    }
    const conversations = rebuildActiveRecord(state, messages);
    set({ messages, conversations });
    void persistConversations(conversations);
  },

  truncateMessagesAt: (id, keep = "including") => {
    const state = get();
    const index = state.messages.findIndex((m) => m.id === id);
    if (index < 0) return;
    const messages = state.messages.slice(0, keep === "including" ? index + 1 : index);
    if (state.conversationId === null) {
      set({ messages });
      return;
    }
    const conversations = rebuildActiveRecord(state, messages);
    set({ messages, conversations });
    void persistConversations(conversations);
  },

  startNewConversation: () => set({ conversationId: null, messages: [], localNewConversationPending: true }),

  selectConversation: (id) => {
    const record = get().conversations.find((c) => c.id === id);
    if (record === undefined) return;
    set({ conversationId: id, messages: record.messages, localNewConversationPending: false });
  },

  deleteConversation: async (id) => {
    const state = get();
    if (!state.conversations.some((c) => c.id === id)) return;
    const conversations = state.conversations.filter((c) => c.id !== id);
    const deletedConversationIds = pushFront(state.deletedConversationIds, id, (d) => d === id, MAX_DELETED_IDS);
    set({ conversations, deletedConversationIds });
    if (state.conversationId === id) {
      set({ conversationId: null, localNewConversationPending: false, messages: [] });
    }
    await persistDeletion(conversations, deletedConversationIds);
  },

  isConversationDeleted: (id) => typeof id === "string" && get().deletedConversationIds.includes(id),

  restoreConversation: async (record) => {
    const state = get();
    if (state.conversations.some((c) => c.id === record.id)) return;
    const deletedConversationIds = state.deletedConversationIds.filter((d) => d !== record.id);
    const conversations = sortAndCapConversations([record, ...state.conversations]);
    set({ conversations, deletedConversationIds });
    await persistDeletion(conversations, deletedConversationIds);
  },

  mergeRemoteConversations: (records) => {
    const state = get();
    const remote = records.filter((r) => !state.deletedConversationIds.includes(r.id));
    if (remote.length === 0) return;
    let conversations = [...state.conversations];
    for (const record of remote) {
      const stored = conversations.find((c) => c.id === record.id);
      const merged = mergeOne(record, stored);
      if (stored === undefined) conversations.push(merged);
      else if (merged.updatedAt >= stored.updatedAt) {
        conversations = conversations.map((c) => (c.id === record.id ? merged : c));
      }
    }
    conversations = sortAndCapConversations(conversations);
    set({ conversations });
    void persistConversations(conversations);
    if (state.conversationId === null && state.messages.length === 0) {
      const active = pickActiveConversation(conversations, state.workspace);
      if (active !== null) set({ conversationId: active.id, messages: active.messages });
    }
  },

  clearRuntimeState: () =>
    set({
      runtimeSessionId: null,
      conversationId: null,
      localNewConversationPending: false,
      messages: [],
      pendingPlan: false,
      activeCascadeFlowId: null,
      conversationLocale: "en",
    }),

  reset: () => set({ ...initialData }),
}));
