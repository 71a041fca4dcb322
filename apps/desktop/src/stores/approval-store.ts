// The gateway's pending and resolved tool approvals as this desktop knows them. The gateway owns
// every decision; a tool call that needs approval waits here for its own entry.
import { create } from "zustand";

export type ApprovalLifecycleState =
  "pending" | "approved" | "claimed" | "executing" | "executed" | "failed" | "rejected" | "timeout" | "cancelled";

export type ApprovalDecision = "approved" | "rejected" | "timeout" | "executed" | "failed" | "cancelled";

export interface ApprovalRiskHint {
  riskLevel: "low" | "medium" | "high";
  riskReasons: { code: string; message: string; evidence?: string }[];
  source: string;
  confidence: number;
}

interface ApprovalBase {
  id: string;
  approvalSessionId?: string | null;
  source: "gateway";
  conversationId: string | null;
  targetSession?: string | null;
  requestedAt: number;
  state?: ApprovalLifecycleState;
  approvedFromDevice?: string | null;
  executorDeviceId?: string | null;
  expiresAt?: string | null;
}

export interface SingleApproval extends ApprovalBase {
  kind: "single";
  toolRunId?: string | null;
  toolName: string;
  summary: string;
  toolArgs?: Record<string, unknown>;
  guardian?: ApprovalRiskHint;
}

export interface BatchApprovalItem {
  id: string;
  toolName: string;
  summary: string;
}

export interface BatchApproval extends ApprovalBase {
  kind: "batch";
  batch: BatchApprovalItem[];
}

export type PendingApproval = SingleApproval | BatchApproval;

export interface ResolvedApproval {
  id: string;
  toolRunId?: string | null;
  approvalSessionId?: string | null;
  conversationId: string | null;
  targetSession?: string | null;
  decision: ApprovalDecision;
  resolvedAt: number;
  resolvedByDevice?: string | null;
  executorDeviceId?: string | null;
  reason?: string | null;
}

/** A scope part that is given (even as null) is compared; one that is absent is not. */
export interface ApprovalScope {
  conversationId?: string | null;
  targetSession?: string | null;
}

export interface ResolveMeta extends ApprovalScope {
  resolvedByDevice?: string | null;
  executorDeviceId?: string | null;
  reason?: string | null;
}

type PendingPatch = Partial<Omit<SingleApproval, "kind">> & Partial<Omit<BatchApproval, "kind">>;

interface ApprovalData {
  pending: PendingApproval[];
  resolved: ResolvedApproval[];
}

interface ApprovalActions {
  upsertPending: (entry: PendingApproval) => void;
  updatePending: (id: string, patch: PendingPatch) => void;
  resolve: (id: string, decision: ApprovalDecision, meta?: ResolveMeta) => void;
  forConversation: (conversationId: string) => { pending: PendingApproval[]; resolved: ResolvedApproval[] };
  reset: () => void;
}

const initialData: ApprovalData = { pending: [], resolved: [] };

type Aliased = { id: string; approvalSessionId?: string | null; toolRunId?: string | null; kind?: string };

function aliasesOf(entry: Aliased): string[] {
  const ids = [entry.id, entry.approvalSessionId];
  if (entry.kind !== "batch") ids.push(entry.toolRunId);
  return ids.filter((id): id is string => typeof id === "string" && id !== "");
}

export const matchesId = (entry: Aliased, id: string): boolean => aliasesOf(entry).includes(id);

export function matchesScope(
  entry: { conversationId: string | null; targetSession?: string | null },
  scope: ApprovalScope,
): boolean {
  if (
    "conversationId" in scope &&
    scope.conversationId !== undefined &&
    scope.conversationId !== entry.conversationId
  ) {
    return false;
  }
  if ("targetSession" in scope && scope.targetSession !== undefined) {
    return (scope.targetSession ?? null) === (entry.targetSession ?? null);
  }
  return true;
}

function sameApproval(next: PendingApproval, old: PendingApproval): boolean {
  return (
    aliasesOf(next).some((id) => matchesId(old, id)) &&
    next.conversationId === old.conversationId &&
    (next.targetSession ?? null) === (old.targetSession ?? null)
  );
}

function resolvedEntry(
  id: string,
  decision: ApprovalDecision,
  meta: ResolveMeta,
  removed: PendingApproval | undefined,
): ResolvedApproval {
  return {
    id: removed?.id ?? id,
    toolRunId: removed?.kind === "single" ? (removed.toolRunId ?? null) : null,
    approvalSessionId: removed?.approvalSessionId ?? null,
    conversationId: removed?.conversationId ?? meta.conversationId ?? null,
    targetSession: removed?.targetSession ?? meta.targetSession ?? null,
    decision,
    resolvedAt: Date.now(),
    resolvedByDevice: meta.resolvedByDevice ?? removed?.approvedFromDevice ?? null,
    executorDeviceId: meta.executorDeviceId ?? removed?.executorDeviceId ?? null,
    reason: meta.reason ?? null,
  };
}

export const useApprovalStore = create<ApprovalData & ApprovalActions>()((set, get) => ({
  ...initialData,

  upsertPending: (entry) =>
    set((s) => {
      const index = s.pending.findIndex((old) => sameApproval(entry, old));
      if (index < 0) return { pending: [...s.pending, { ...entry, state: entry.state ?? "pending" }] };
      const pending = [...s.pending];
      const old = pending[index] as PendingApproval;
      pending[index] = { ...old, ...entry, state: entry.state ?? old.state } as PendingApproval;
      return { pending };
    }),

  updatePending: (id, patch) =>
    set((s) => ({
      pending: s.pending.map((entry) =>
        matchesId(entry, id) && matchesScope(entry, patch) ? ({ ...entry, ...patch } as PendingApproval) : entry,
      ),
    })),

  resolve: (id, decision, meta = {}) =>
    set((s) => {
      const scope: ApprovalScope = { conversationId: meta.conversationId, targetSession: meta.targetSession };
      const removed = s.pending.find((entry) => matchesId(entry, id) && matchesScope(entry, scope));
      const pending = removed === undefined ? s.pending : s.pending.filter((entry) => entry !== removed);
      const known: ApprovalScope = {
        conversationId: removed?.conversationId ?? meta.conversationId ?? null,
        targetSession: removed?.targetSession ?? meta.targetSession ?? null,
      };
      if (s.resolved.some((entry) => matchesId(entry, id) && matchesScope(entry, known))) return { pending };
      return { pending, resolved: [...s.resolved, resolvedEntry(id, decision, meta, removed)] };
    }),

  forConversation: (conversationId) => {
    const { pending, resolved } = get();
    return {
      pending: pending.filter((entry) => entry.conversationId === conversationId),
      resolved: resolved.filter((entry) => entry.conversationId === conversationId),
    };
  },

  reset: () => set({ ...initialData }),
}));
