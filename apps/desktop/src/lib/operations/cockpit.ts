// What the operations centre derives from the stores: the runtime pill, the counters' tones and
// the "Cancel all" round over the running commands.
import type { ConnectionStatus, RuntimeConnectionState } from "../../stores/connection-store";
import type { CommandRun } from "../../stores/command-store";
import type { AgentStatus } from "../../stores/agent-store";
import { cancelTool } from "../../types/native-ipc";
import type { HealthTone } from "./git-health";

export interface RuntimePill {
  label: string;
  tone: HealthTone;
  tooltip: string;
}

/** The host part of the gateway's address; the address itself when it cannot be parsed. */
export function gatewayHost(gatewayHttp: string): string {
  try {
    return new URL(gatewayHttp).hostname;
  } catch {
    return gatewayHttp;
  }
}

export function runtimePill(
  status: ConnectionStatus,
  runtimeState: RuntimeConnectionState,
  runtimeSessionId: string | null,
  gatewayHttp: string,
): RuntimePill {
  if (status === "connected" && runtimeState === "ready" && runtimeSessionId) {
    return {
      label: "Runtime ready",
      tone: "ready",
      tooltip: "Gateway connected, runtime negotiated, target session ready. Tools can be dispatched.",
    };
  }
  if (status === "disconnected") {
    return {
      label: "Runtime pending",
      tone: "idle",
      tooltip: `Gateway is offline — Desktop runner cannot reach ${gatewayHost(gatewayHttp)}.`,
    };
  }
  return {
    label: "Runtime pending",
    tone: "wait",
    tooltip: "Waiting on gateway handshake or runtime session. Spawned tools will queue until ready.",
  };
}

export const ACTIVE_AGENT_STATUSES: readonly AgentStatus[] = ["spawned", "running", "paused", "approval_required"];

/** Asks the native side to cancel every running run at once; waits for all answers, failures ignored. */
export async function cancelRunningRuns(runs: readonly CommandRun[]): Promise<void> {
  const running = runs.filter((run) => run.status === "running");
  await Promise.allSettled(running.map((run) => cancelTool(run.requestId)));
}
