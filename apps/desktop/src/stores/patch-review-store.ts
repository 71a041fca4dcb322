// Patch review sessions: proposed changes to workspace files, reviewed hunk by hunk. Nothing in
// the desktop opens a session yet; the store exists so that the workspace-scoped reset clears
// any session together with the workspace it belongs to.
import { create } from "zustand";

export type PatchSessionStatus = "pending" | "reviewing" | "applying" | "applied" | "rejected" | "failed";

export interface PatchHunkLine {
  kind: "context" | "add" | "remove";
  text: string;
  oldLine?: number;
  newLine?: number;
}

export interface PatchHunk {
  header: string;
  lines: PatchHunkLine[];
}

export interface PatchFile {
  path: string;
  changeKind: "modified" | "added" | "deleted" | "renamed";
  added: number;
  removed: number;
  hunks: PatchHunk[];
  accepted: boolean;
}

export interface PatchSession {
  id: string;
  conversationId: string | null;
  targetSession: string | null;
  workspaceId: string | null;
  origin: "inline_edit" | "file_diff" | "agent";
  status: PatchSessionStatus;
  summary: string;
  files: PatchFile[];
  createdAt: number;
  updatedAt: number;
  failureReason?: string;
}

interface PatchReviewData {
  sessions: PatchSession[];
}

interface PatchReviewActions {
  reset: () => void;
}

const initialData: PatchReviewData = { sessions: [] };

export const usePatchReviewStore = create<PatchReviewData & PatchReviewActions>()((set) => ({
  ...initialData,
  reset: () => set({ ...initialData }),
}));
