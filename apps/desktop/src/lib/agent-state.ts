// The one "what is the agent doing right now" state that the chat pane and the status views
// share, derived from the connection, the session, the active stream, the tools and approvals.
import type { ConnectionStatus, RuntimeConnectionState } from "../stores/connection-store";

export type LinkState =
  | { kind: "offline"; detail: string }
  | { kind: "connecting"; detail: string }
  | { kind: "reconnecting"; detail: string }
  | { kind: "handshake-pending"; detail: string }
  | { kind: "ready" };

export type ActivityState =
  | { kind: "idle" }
  | { kind: "thinking"; startedAt: number }
  | { kind: "acting"; startedAt: number; activeTools: number; completedTools: number }
  | { kind: "streaming"; startedAt: number; activeTools: number };

export type AlertState =
  | { kind: "none" }
  | { kind: "awaiting-approval"; count: number }
  | { kind: "blocked"; failedTools: number }
  | { kind: "error"; message: string };

export interface AgentState {
  link: LinkState;
  activity: ActivityState;
  alert: AlertState;
}

export type AgentPrimaryLabel =
  | "offline"
  | "connecting"
  | "reconnecting"
  | "handshake-pending"
  | "gateway-error"
  | "awaiting-approval"
  | "agent-blocked"
  | "agent-thinking"
  | "agent-acting"
  | "agent-streaming"
  | "idle";

export interface AgentStateSnapshot {
  state: AgentState;
  primaryLabel: AgentPrimaryLabel;
  ready: boolean;
  agentBusy: boolean;
  inputBlocked: boolean;
}

export interface AgentStateInput {
  status: ConnectionStatus;
  runtimeState: RuntimeConnectionState;
  lastError: string | null;
  runtimeSessionId: string | null;
  /** The active stream item: when it started and whether it already shows assistant text. */
  stream: { startedAt: number | null; hasContent: boolean } | null;
  tools: { running: number; completed: number; failed: number };
  pendingApprovals: number;
}

function deriveLink(input: AgentStateInput): LinkState {
  switch (input.status) {
    case "disconnected":
      return { kind: "offline", detail: "Not connected to the gateway. Check your network or sign-in state." };
    case "connecting":
      return { kind: "connecting", detail: "Opening a secure desktop session." };
    case "reconnecting":
      return { kind: "reconnecting", detail: "Desktop lost the gateway link and is retrying." };
    default:
      break;
  }
  if (input.runtimeState === "awaiting_handshake") {
    return { kind: "handshake-pending", detail: "Gateway is handing this session off to the desktop runtime." };
  }
  if (input.runtimeState !== "ready" || input.runtimeSessionId === null) {
    return { kind: "handshake-pending", detail: "Runtime has not confirmed yet. Send once it reports ready." };
  }
  return { kind: "ready" };
}

function deriveActivity({ stream, tools }: AgentStateInput): ActivityState {
  if (stream === null || stream.startedAt === null) return { kind: "idle" };
  const startedAt = stream.startedAt;
  if (!stream.hasContent && tools.running === 0 && tools.completed === 0) return { kind: "thinking", startedAt };
  if (stream.hasContent) return { kind: "streaming", startedAt, activeTools: tools.running };
  return { kind: "acting", startedAt, activeTools: tools.running, completedTools: tools.completed };
}

function deriveAlert(input: AgentStateInput): AlertState {
  if (input.pendingApprovals > 0) return { kind: "awaiting-approval", count: input.pendingApprovals };
  if (input.tools.failed > 0) return { kind: "blocked", failedTools: input.tools.failed };
  if (input.lastError !== null && input.status !== "connected") return { kind: "error", message: input.lastError };
  return { kind: "none" };
}

const ALERT_LABELS = {
  error: "gateway-error",
  "awaiting-approval": "awaiting-approval",
  blocked: "agent-blocked",
} as const;
const ACTIVITY_LABELS = { thinking: "agent-thinking", acting: "agent-acting", streaming: "agent-streaming" } as const;

export function deriveAgentState(input: AgentStateInput): AgentStateSnapshot {
  const state: AgentState = { link: deriveLink(input), activity: deriveActivity(input), alert: deriveAlert(input) };
  let primaryLabel: AgentPrimaryLabel = "idle";
  if (state.link.kind !== "ready") primaryLabel = state.link.kind;
  else if (state.alert.kind !== "none") primaryLabel = ALERT_LABELS[state.alert.kind];
  else if (state.activity.kind !== "idle") primaryLabel = ACTIVITY_LABELS[state.activity.kind];
  const ready = state.link.kind === "ready";
  return { state, primaryLabel, ready, agentBusy: state.activity.kind !== "idle", inputBlocked: !ready };
}
