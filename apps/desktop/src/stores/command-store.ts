// The terminal commands the agent ran on this desktop: what ran, where, its live output and how
// it ended. Kept in memory only.
import { create } from "zustand";

export type CommandRunStatus = "running" | "completed" | "failed" | "cancelled" | "timed_out";

export interface CommandRun {
  requestId: string;
  tool: string;
  command: string;
  cwd?: string;
  timeoutMs?: number;
  status: CommandRunStatus;
  startedAt: number;
  finishedAt?: number;
  exitCode?: number | null;
  stdout?: string;
  stderr?: string;
  error?: string;
  stdoutTruncated?: boolean;
  stderrTruncated?: boolean;
}

export type CommandRunFinish = Pick<
  CommandRun,
  "status" | "exitCode" | "stdout" | "stderr" | "error" | "stdoutTruncated" | "stderrTruncated"
>;

export const MAX_STORED_RUNS = 50;
export const MAX_LIVE_OUTPUT_CHARS = 20_000;

interface CommandData {
  /** Newest first. */
  runs: CommandRun[];
}

interface CommandActions {
  start: (run: Omit<CommandRun, "status" | "startedAt"> & { startedAt?: number }) => void;
  appendOutput: (requestId: string, stream: "stdout" | "stderr", chunk: string) => void;
  finish: (requestId: string, patch: CommandRunFinish) => void;
  reset: () => void;
}

const initialData: CommandData = { runs: [] };

export const useCommandStore = create<CommandData & CommandActions>()((set) => ({
  ...initialData,

  start: ({ startedAt, ...run }) =>
    set((s) => ({
      runs: [
        { ...run, status: "running" as const, startedAt: startedAt ?? Date.now() },
        ...s.runs.filter((r) => r.requestId !== run.requestId),
      ].slice(0, MAX_STORED_RUNS),
    })),

  appendOutput: (requestId, stream, chunk) => {
    if (chunk === "") return;
    set((s) => ({
      runs: s.runs.map((r) =>
        r.requestId === requestId ? { ...r, [stream]: ((r[stream] ?? "") + chunk).slice(-MAX_LIVE_OUTPUT_CHARS) } : r,
      ),
    }));
  },

  // Every field of the patch replaces the run's, absent ones included, so the final output
  // replaces the live tail.
  finish: (requestId, patch) => {
    const replaced: CommandRunFinish = {
      status: patch.status,
      exitCode: patch.exitCode,
      stdout: patch.stdout,
      stderr: patch.stderr,
      error: patch.error,
      stdoutTruncated: patch.stdoutTruncated,
      stderrTruncated: patch.stderrTruncated,
    };
    set((s) => ({
      runs: s.runs.map((r) => (r.requestId === requestId ? { ...r, ...replaced, finishedAt: Date.now() } : r)),
    }));
  },

  reset: () => set({ ...initialData }),
}));
