// The outcome of the last comparison of the gateway's skills with this device's lock file. Each
// run overwrites it; nothing else resets it.
import { create } from "zustand";

import type { ReconcileFinding } from "../lib/reconcile";

export type ReconcileStatus = "idle" | "running" | "done" | "error";

interface ReconcileData {
  status: ReconcileStatus;
  findings: ReconcileFinding[];
  error: string | null;
  /** The banner was dismissed; the next run shows it again. */
  dismissed: boolean;
}

interface ReconcileActions {
  /** Keeps the last run's findings until this run ends. */
  startRun: () => void;
  finishRun: (findings: ReconcileFinding[]) => void;
  /** Keeps the last run's findings; the banner shows the message instead. */
  failRun: (message: string) => void;
  dismiss: () => void;
}

const initialData: ReconcileData = { status: "idle", findings: [], error: null, dismissed: false };

export const useReconcileStore = create<ReconcileData & ReconcileActions>()((set) => ({
  ...initialData,
  startRun: () => set({ status: "running", error: null, dismissed: false }),
  finishRun: (findings) => set({ status: "done", findings: [...findings], error: null }),
  failRun: (message) => set({ status: "error", error: message }),
  dismiss: () => set({ dismissed: true }),
}));
