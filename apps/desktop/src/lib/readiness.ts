// What the read-only status views show: the link and runtime of this desktop session, the
// capabilities the gateway negotiated, the surfaces and the routing counters. Pure derivations of
// store values, so each view only renders them.
import {
  getDesktopStandaloneSupportedToolNames,
  getDesktopStandaloneToolSupport,
} from "@kestrovale/shared/tool-support";

import type { ConnectionStatus, RuntimeConnectionState } from "../stores/connection-store";
import type { FeatureProjection } from "../stores/capability-store";
import type { LinkState } from "./agent-state";
import { capabilityLabel } from "./display-labels";
import {
  DEFERRED_CLIENT_CAPABILITIES,
  DESKTOP_CLIENT_CAPABILITIES,
  DESKTOP_RUNTIME_CAPABILITIES,
} from "./desktop-runtime-contract";

export type Tone = "ready" | "wait" | "error" | "idle";

export interface StatusFact {
  text: string;
  tone: Tone;
}

export interface RuntimeStatusInput {
  link: LinkState;
  lastError: string | null;
  hydrated: boolean;
}

export interface RuntimeStatus {
  gateway: StatusFact;
  runtime: StatusFact;
  headline: StatusFact;
}

const LINK_GATEWAY: Record<LinkState["kind"], StatusFact> = {
  ready: { text: "Online", tone: "ready" },
  connecting: { text: "Connecting…", tone: "wait" },
  reconnecting: { text: "Reconnecting…", tone: "wait" },
  "handshake-pending": { text: "Online", tone: "ready" },
  offline: { text: "Offline", tone: "idle" },
};

function runtimeFact(link: LinkState, hydrated: boolean): StatusFact {
  if (link.kind === "ready" && hydrated) return { text: "Ready", tone: "ready" };
  if (link.kind === "handshake-pending") return { text: "Waiting for runtime handshake", tone: "wait" };
  if (link.kind === "ready") return { text: "Hydrating capabilities…", tone: "wait" };
  return { text: "Not ready yet", tone: "idle" };
}

function headlineFact(ready: boolean, gateway: StatusFact, runtime: StatusFact): StatusFact {
  if (ready) return { text: "Standalone", tone: "ready" };
  if (gateway.tone === "error") return { text: "Gateway error", tone: "error" };
  if (gateway.tone === "idle" && runtime.tone === "idle") return { text: "Desktop disconnected", tone: "idle" };
  if (runtime.tone === "wait") return { text: "Connecting desktop…", tone: "wait" };
  if (gateway.tone === "wait") return { text: "Connecting to gateway…", tone: "wait" };
  return { text: "Connecting desktop…", tone: "wait" };
}

/** The runtime status badge: the gateway and runtime rows and the headline above them. */
export function runtimeStatus({ link, lastError, hydrated }: RuntimeStatusInput): RuntimeStatus {
  const gateway: StatusFact =
    lastError !== null && link.kind !== "ready" ? { text: "Error", tone: "error" } : LINK_GATEWAY[link.kind];
  const runtime = runtimeFact(link, hydrated);
  return { gateway, runtime, headline: headlineFact(link.kind === "ready" && hydrated, gateway, runtime) };
}

export interface SnapshotInput {
  status: ConnectionStatus;
  runtimeState: RuntimeConnectionState;
  lastError: string | null;
  runtimeSessionId: string | null;
  conversationId: string | null;
}

const STATUS_TEXT: Record<ConnectionStatus, string> = {
  connected: "Connected",
  connecting: "Connecting",
  reconnecting: "Reconnecting",
  disconnected: "Disconnected",
};

/** The system snapshot's four facts; the last error is shown beside them as it is. */
export function systemSnapshotFacts(input: SnapshotInput) {
  const { status, runtimeState, lastError, runtimeSessionId, conversationId } = input;
  let gatewayTone: Tone = "idle";
  if (lastError !== null && status !== "connected") gatewayTone = "error";
  else if (status === "connected") gatewayTone = "ready";
  else if (status === "connecting" || status === "reconnecting") gatewayTone = "wait";

  let runtime: StatusFact = { text: "Not ready", tone: "wait" };
  if (runtimeState === "ready" && runtimeSessionId !== null) runtime = { text: "Ready", tone: "ready" };
  else if (runtimeState === "awaiting_handshake") runtime = { text: "Awaiting handshake", tone: "wait" };

  return {
    gateway: { text: STATUS_TEXT[status] ?? "Disconnected", tone: gatewayTone },
    runtime,
    conversation: conversationId ?? "New conversation",
    targetSession: runtimeSessionId ?? "Waiting for hello_ack",
  };
}

export interface CapabilityPill {
  name: string;
  label: string;
}

const pill = (name: string): CapabilityPill => ({ name, label: capabilityLabel(name) });

/** The role map's capabilities, sorted, as active on the desktop, on the plan only, or neither. */
export function capabilityBuckets(features: FeatureProjection) {
  const active: CapabilityPill[] = [];
  const onPlan: CapabilityPill[] = [];
  const offDesktop: CapabilityPill[] = [];
  for (const name of Object.keys(features.role).sort()) {
    if (features.client[name] === true) active.push(pill(name));
    else if (features.role[name] === true) onPlan.push(pill(name));
    else offDesktop.push(pill(name));
  }
  return { active, onPlan, offDesktop };
}

const TOOL_PROBES = ["git_status", "browser_open", "mcp:example:tool"];

/** How many tools the desktop runs itself, and why any probe tool would not run. */
export function toolSupportSummary(): { count: number; reasons: string[] } {
  const reasons = new Set<string>();
  for (const tool of TOOL_PROBES) {
    const options = tool === "git_status" ? {} : { runtimeCapabilities: DESKTOP_RUNTIME_CAPABILITIES };
    const reason = getDesktopStandaloneToolSupport(tool, options).reason;
    if (reason !== undefined && reason !== "") reasons.add(reason);
  }
  return { count: getDesktopStandaloneSupportedToolNames().length, reasons: [...reasons] };
}

const SURFACES = [
  {
    title: "MCP",
    capability: "mcp",
    enabled: "Connect Model Context Protocol servers as tools",
    disabled: "Desktop MCP needs a native MCP host before this surface can run locally.",
  },
  {
    title: "Terminal",
    capability: "terminal",
    enabled: "Run and stream shell commands in the workspace",
    disabled: "Desktop can execute terminal tools in its own workspace runtime.",
  },
  {
    title: "Preview",
    capability: "preview",
    enabled: "Live preview panel for web and UI work",
    disabled: "Desktop can scan local ports and manage preview tunnels for its own workspace.",
  },
  {
    title: "Browser",
    capability: "browser",
    enabled: "Headless browser automation tools",
    disabled: "Desktop browser actions stay unavailable until a native browser runtime and review surface are shipped.",
  },
  {
    title: "File Diff",
    capability: "file_diff",
    enabled: "Review workspace git diffs from the Desktop runtime",
    disabled: "File diff requires a Desktop build that advertises file_diff and workspace_git.",
  },
] as const;

export interface SurfaceEntry {
  title: string;
  text: string;
  active: boolean;
  status: string;
  tooltip: string;
}

/** The five surfaces and whether this desktop session renders or runs each of them. */
export function surfaceEntries(features: FeatureProjection): SurfaceEntry[] {
  return SURFACES.map(({ title, capability, enabled, disabled }) => {
    if (features.client[capability] === true) {
      return { title, text: enabled, active: true, status: "Active", tooltip: "Active on this Desktop session" };
    }
    const tooltip =
      features.role[capability] === true
        ? "Allowed by your plan. Not wired up in Desktop yet."
        : "Not available on Desktop.";
    return { title, text: disabled, active: false, status: "Unsupported on Desktop", tooltip };
  });
}

const RUNTIME_LABELS: Record<(typeof DESKTOP_RUNTIME_CAPABILITIES)[number], string> = {
  workspace_files: "Files",
  workspace_search: "Search",
  workspace_terminal: "Commands",
  workspace_git: "Git",
  workspace_preview: "Preview",
  workspace_browser: "Browser",
  workspace_mcp: "MCP",
};

/** The readiness panel's capability groups over the desktop's own capability list. */
export function readinessGroups(features: FeatureProjection) {
  const enabled = (name: string) => features.client[name] === true;
  return {
    active: DESKTOP_CLIENT_CAPABILITIES.filter(enabled).map(pill),
    onPlan: DESKTOP_CLIENT_CAPABILITIES.filter((name) => !enabled(name) && features.role[name] === true).map(pill),
    deferred: DEFERRED_CLIENT_CAPABILITIES.filter((name) => !enabled(name)).map(pill),
    runtime: DESKTOP_RUNTIME_CAPABILITIES.map((name) => RUNTIME_LABELS[name]),
  };
}

export interface RoutingInput {
  runtimeSessionId: string | null;
  conversationId: string | null;
  workspaceId: string | null;
}

/** Where the next message would go: the runtime session, the conversation and the workspace. */
export function routingDiagnostics({ runtimeSessionId, conversationId, workspaceId }: RoutingInput) {
  return [
    { label: "Target session", ...fact(runtimeSessionId, "pending", "wait") },
    { label: "Conversation", ...fact(conversationId, "pending", "wait") },
    { label: "Workspace", ...fact(workspaceId, "no workspace", "idle") },
  ];
}

function fact(value: string | null, missing: string, missingTone: Tone): StatusFact {
  return value === null ? { text: missing, tone: missingTone } : { text: value, tone: "ready" };
}

export interface CounterInput {
  approvals: number;
  agents: number;
  runningCommands: number;
  checkpoints: number;
  previewTunnels: number;
  /** Staged, unstaged and untracked counts of the git status; null without one. */
  git: { staged: number; unstaged: number; untracked: number } | null;
}

/** The readiness panel's six counters, each with the tone of its dot. */
export function readinessCounters(input: CounterInput): { label: string; value: number; tone: Tone }[] {
  const ready = (n: number): Tone => (n > 0 ? "ready" : "idle");
  const git = input.git === null ? 0 : input.git.staged + input.git.unstaged + input.git.untracked;
  return [
    { label: "Approvals", value: input.approvals, tone: input.approvals > 0 ? "wait" : "idle" },
    { label: "Agents", value: input.agents, tone: ready(input.agents) },
    { label: "Commands", value: input.runningCommands, tone: input.runningCommands > 0 ? "wait" : "idle" },
    { label: "Checkpoints", value: input.checkpoints, tone: ready(input.checkpoints) },
    { label: "Preview tunnels", value: input.previewTunnels, tone: ready(input.previewTunnels) },
    { label: "Git", value: git, tone: input.git === null ? "idle" : "ready" },
  ];
}
