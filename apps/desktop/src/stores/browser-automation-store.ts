// The browser sessions the agent drove on this desktop and the actions it took in them, in memory
// only. Entries leave the list only through `reset`: a closed session stays listed.
import { create } from "zustand";

import type { HealthTone } from "../lib/operations/git-health";

export type BrowserSessionStatus =
  "unavailable" | "ready" | "starting" | "active" | "action-running" | "failed" | "completed";

export type BrowserActionKind = "navigate" | "click" | "type" | "screenshot" | "eval" | "close";

export type BrowserActionStatus = "queued" | "running" | "succeeded" | "failed";

export interface BrowserActionRecord {
  /** The tool call's request id. */
  id: string;
  kind: BrowserActionKind;
  summary: string;
  status: BrowserActionStatus;
  startedAt: number;
  completedAt?: number;
  failureReason?: string;
}

export interface BrowserSession {
  /** The native session id, or "pending-" and the tool call's request id until that is known. */
  id: string;
  conversationId: string | null;
  targetSession: string | null;
  status: BrowserSessionStatus;
  /** The url argument of the creating call; not updated afterwards. */
  url: string | null;
  title: string | null;
  startedAt: number;
  updatedAt: number;
  actions: BrowserActionRecord[];
  failureReason?: string;
}

interface BrowserAutomationData {
  /** In insertion order. */
  sessions: BrowserSession[];
}

interface BrowserAutomationActions {
  /** Replaces any entry with the same id by `session`, appended at the end. */
  upsert: (session: BrowserSession) => void;
  /** A status without a failure reason clears the previous one. */
  setStatus: (id: string, status: BrowserSessionStatus, failureReason?: string) => void;
  appendAction: (id: string, action: BrowserActionRecord) => void;
  resolveAction: (id: string, actionId: string, status: BrowserActionStatus, failureReason?: string) => void;
  remove: (id: string) => void;
  reset: () => void;
}

function withFailure<T extends { failureReason?: string }>(record: T, failureReason: string | undefined): T {
  const next = { ...record };
  if (failureReason === undefined) delete next.failureReason;
  else next.failureReason = failureReason;
  return next;
}

export const useBrowserAutomationStore = create<BrowserAutomationData & BrowserAutomationActions>()((set) => {
  const change = (id: string, update: (session: BrowserSession) => BrowserSession) =>
    set((s) => ({ sessions: s.sessions.map((session) => (session.id === id ? update(session) : session)) }));
  return {
    sessions: [],
    upsert: (session) =>
      set((s) => ({
        sessions: [...s.sessions.filter((e) => e.id !== session.id), { ...session, updatedAt: Date.now() }],
      })),
    setStatus: (id, status, failureReason) =>
      change(id, (session) => withFailure({ ...session, status, updatedAt: Date.now() }, failureReason)),
    appendAction: (id, action) =>
      change(id, (session) => ({ ...session, actions: [...session.actions, action], updatedAt: Date.now() })),
    resolveAction: (id, actionId, status, failureReason) =>
      change(id, (session) => ({
        ...session,
        updatedAt: Date.now(),
        actions: session.actions.map((action) =>
          action.id === actionId ? withFailure({ ...action, status, completedAt: Date.now() }, failureReason) : action,
        ),
      })),
    remove: (id) => set((s) => ({ sessions: s.sessions.filter((e) => e.id !== id) })),
    reset: () => set({ sessions: [] }),
  };
});

const STATUS_DISPLAY: Record<BrowserSessionStatus, { tone: HealthTone; label: string }> = {
  unavailable: { tone: "idle", label: "Unavailable" },
  ready: { tone: "ready", label: "Ready" },
  starting: { tone: "wait", label: "Starting" },
  active: { tone: "ready", label: "Active" },
  "action-running": { tone: "wait", label: "Action running" },
  failed: { tone: "error", label: "Failed" },
  completed: { tone: "ready", label: "Completed" },
};

export const browserSessionTone = (status: BrowserSessionStatus): HealthTone => STATUS_DISPLAY[status].tone;

export const browserSessionLabel = (status: BrowserSessionStatus): string => STATUS_DISPLAY[status].label;
