// What the command-run row shows of a run, and its cancel action.
import type { CommandRun } from "../../stores/command-store";
import { cancelTool } from "../../types/native-ipc";

export type DotTone = "wait" | "ready" | "error" | "idle";
export type StatusTone = "green" | "amber" | "red";

const OUTPUT_TAIL_CHARS = 2_000;

export interface CommandRunView {
  dot: DotTone;
  title: string;
  where: string;
  status: string;
  statusTone: StatusTone;
  cancellable: boolean;
  output: string | null;
}

function dotTone(status: string): DotTone {
  if (status === "running") return "wait";
  if (status === "completed") return "ready";
  if (status === "failed" || status === "cancelled" || status === "timed_out") return "error";
  return "idle";
}

function outputOf(run: CommandRun): string | null {
  const text = run.stderr || run.stdout || run.error;
  if (!text) return null;
  return text.length > OUTPUT_TAIL_CHARS ? `... ${text.slice(-OUTPUT_TAIL_CHARS)}` : text;
}

export function commandRunView(run: CommandRun): CommandRunView {
  const timeout = run.timeoutMs === undefined ? "" : ` · timeout ${run.timeoutMs}ms`;
  return {
    dot: dotTone(run.status),
    title: run.command !== "" ? run.command : run.tool,
    where: `${run.cwd ? `cwd: ${run.cwd}` : "workspace root"}${timeout}`,
    status: run.status.replace("_", " "),
    statusTone: run.status === "completed" ? "green" : run.status === "running" ? "amber" : "red",
    cancellable: run.status === "running",
    output: outputOf(run),
  };
}

/** Asks the native side to stop the run; its tool call then answers as cancelled. */
export function cancelCommandRun(requestId: string): void {
  void cancelTool(requestId).catch(() => {});
}
