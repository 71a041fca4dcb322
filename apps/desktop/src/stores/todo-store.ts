// The workspace's TODO findings: the last local scan or the gateway's own list, whichever arrived
// last, the gateway's categorisation, and the fixes the gateway's agent is working on.
import { create } from "zustand";

/** A finding as the tab shows it: the scanner's fields, all but the identifying ones optional. */
export interface TodoItem {
  id: string;
  text: string;
  fileUri: string;
  line: number;
  /** "TODO", "FIXME", "HACK" or "NOTE" from the scanner; the gateway may send others. */
  type: string;
  relativePath?: string;
  column?: number | null;
  sourceLine?: string;
  assignee?: string | null;
  language?: string | null;
  lastModifiedAt?: string;
  ageDays?: number;
  freshness?: string;
  riskScore?: number;
  riskLevel?: string;
  priority?: string;
  category?: string;
}

export interface TodoSummary {
  total: number;
  scannedFiles: number;
  matchedFiles: number;
  durationMs: number;
  lastScanAt: string;
  byType: Record<string, number>;
  byAssignee: Record<string, number>;
  highRiskCount: number;
  staleCount: number;
}

interface TodoData {
  workspaceId: string | null;
  items: TodoItem[];
  summary: TodoSummary | null;
  categories: Record<string, TodoItem[]>;
  scanning: boolean;
  syncing: boolean;
  error: string | null;
  activeFixConversationId: string | null;
  fixingTodoIds: string[];
}

interface TodoActions {
  setScanning: (scanning: boolean) => void;
  setSyncing: (syncing: boolean) => void;
  setError: (error: string | null) => void;
  /** Ends any scan or sync; the error stays. */
  replaceAll: (workspaceId: string | null, items: TodoItem[], summary: TodoSummary | null) => void;
  setCategories: (workspaceId: string | null, categories: Record<string, TodoItem[]>) => void;
  startFix: (todoId: string, conversationId?: string | null) => void;
  /** Without a todoId every fix ends; the active conversation ends only when named. */
  completeFix: (todoId?: string | null, conversationId?: string | null) => void;
  reset: () => void;
}

const initialData: TodoData = {
  workspaceId: null,
  items: [],
  summary: null,
  categories: {},
  scanning: false,
  syncing: false,
  error: null,
  activeFixConversationId: null,
  fixingTodoIds: [],
};

export const useTodoStore = create<TodoData & TodoActions>()((set) => ({
  ...initialData,
  setScanning: (scanning) => set({ scanning }),
  setSyncing: (syncing) => set({ syncing }),
  setError: (error) => set({ error }),
  replaceAll: (workspaceId, items, summary) => set({ workspaceId, items, summary, scanning: false, syncing: false }),
  setCategories: (workspaceId, categories) => set({ workspaceId, categories, syncing: false }),
  startFix: (todoId, conversationId) =>
    set((s) => ({
      activeFixConversationId: conversationId ?? s.activeFixConversationId,
      fixingTodoIds: s.fixingTodoIds.includes(todoId) ? s.fixingTodoIds : [...s.fixingTodoIds, todoId],
    })),
  completeFix: (todoId, conversationId) =>
    set((s) => ({
      activeFixConversationId:
        conversationId && conversationId === s.activeFixConversationId ? null : s.activeFixConversationId,
      fixingTodoIds: todoId ? s.fixingTodoIds.filter((id) => id !== todoId) : [],
    })),
  reset: () => set({ ...initialData }),
}));
