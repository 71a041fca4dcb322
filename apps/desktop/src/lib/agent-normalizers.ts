// How the fields of the gateway's agent and work-unit messages are read. Every reader takes the
// message's merged payload (or one element of it) and gives a value the agent store accepts;
// anything malformed is dropped here, in one place.
import type {
  AgentArtifactEntry,
  AgentExecutionMode,
  AgentLogEntry,
  AgentPendingApproval,
  AgentReviewBundle,
  AgentReviewRiskFlag,
  AgentRiskLevel,
  AgentSource,
  AgentStatus,
  AgentTimelineEntry,
  AgentWorkspaceCheckpointEntry,
  AgentWorkspaceWorktreeEntry,
} from "../stores/agent-store";
import { isJsonObject, readNumber, readText, type JsonObject } from "./gateway/gateway-message";

const STATUS_ALIASES: Record<string, AgentStatus> = {
  queued: "spawned",
  provisioning: "spawned",
  planning: "spawned",
  awaiting_plan: "approval_required",
  awaiting_approval: "approval_required",
  waiting_for_plan_approval: "approval_required",
  needs_approval: "approval_required",
  needs_input: "needs_input",
  ready_for_review: "ready_for_review",
  running: "running",
  paused: "paused",
  completed: "completed",
  failed: "failed",
  cancelled: "cancelled",
};

/** A work-unit record's status; an unknown or missing one reads as "spawned". */
export function normalizeAgentStatus(value: unknown): AgentStatus {
  return (
    (typeof value === "string" && Object.hasOwn(STATUS_ALIASES, value) ? STATUS_ALIASES[value] : null) ?? "spawned"
  );
}

/** A fraction from 0 to 1: a fraction stays, a percentage is clamped to 0..100 and divided. */
export function normalizeAgentProgress(value: unknown): number {
  const progress = readNumber(value);
  if (progress === null) return 0;
  if (progress >= 0 && progress <= 1) return progress;
  return Math.min(100, Math.max(0, progress)) / 100;
}

/** The one-line progress text: the current step, else the summary, else the message. */
export function readAgentDetail(payload: JsonObject): string | undefined {
  return readText(payload.currentStep) ?? readText(payload.summary) ?? readText(payload.message) ?? undefined;
}

/** What the agent waits for; a pending approval exists only with an approval or tool call id. */
export function readPendingApproval(payload: JsonObject): AgentPendingApproval | undefined {
  const id = readText(payload.approvalId) ?? readText(payload.toolCallId);
  if (id === null) return undefined;
  return { id, summary: readText(payload.summary) ?? readText(payload.toolName) ?? "Approval required" };
}

/** A finite number, or a string that parses as a date, in milliseconds. */
export function readTimestamp(value: unknown): number | undefined {
  const number = readNumber(value);
  if (number !== null) return number;
  const text = readText(value);
  if (text === null) return undefined;
  const parsed = Date.parse(text);
  return Number.isNaN(parsed) ? undefined : parsed;
}

function logMessage(entry: JsonObject): string {
  const text = readText(entry.message) ?? readText(entry.text) ?? readText(entry.content) ?? readText(entry.id);
  return text ?? JSON.stringify(entry);
}

/** The log lines of a `logs` list, or undefined when the payload has no list. */
export function normalizeAgentLogs(value: unknown): AgentLogEntry[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const logs: AgentLogEntry[] = [];
  value.forEach((element: unknown, index) => {
    const indexId = `log-${index}`;
    if (typeof element === "string") {
      logs.push({ id: indexId, message: element });
      return;
    }
    if (!isJsonObject(element)) return;
    const entry: AgentLogEntry = { id: readText(element.id) ?? indexId, message: logMessage(element) };
    const level = readText(element.level);
    if (level !== null) entry.level = level;
    const timestamp = readTimestamp(element.timestamp);
    if (timestamp !== undefined) entry.timestamp = timestamp;
    logs.push(entry);
  });
  return logs;
}

/** The artifacts of an `artifacts` list, or undefined when the payload has no list. */
export function normalizeAgentArtifacts(value: unknown): AgentArtifactEntry[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const artifacts: AgentArtifactEntry[] = [];
  const elements: unknown[] = value;
  for (const element of elements) {
    if (!isJsonObject(element)) continue;
    const id = readText(element.id) ?? readText(element.artifactId);
    if (id === null) continue;
    const name = readText(element.name) ?? readText(element.path) ?? readText(element.uri) ?? id;
    const entry: AgentArtifactEntry = { id, name };
    const uri = readText(element.uri) ?? readText(element.url);
    if (uri !== null) entry.uri = uri;
    const type = readText(element.type);
    if (type !== null) entry.type = type;
    const size = readNumber(element.size);
    if (size !== null) entry.size = size;
    artifacts.push(entry);
  }
  return artifacts;
}

const RISK_LEVELS: readonly AgentRiskLevel[] = ["low", "medium", "high", "critical"];

const textList = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === "string" && v !== "") : [];

function readRiskFlag(value: unknown): AgentReviewRiskFlag | null {
  if (!isJsonObject(value)) return null;
  const id = readText(value.id);
  const label = readText(value.label);
  const level = RISK_LEVELS.find((l) => l === value.level);
  if (id === null || label === null || level === undefined) return null;
  const flag: AgentReviewRiskFlag = { id, label, level };
  const source = readText(value.source);
  if (source !== null) flag.source = source;
  return flag;
}

/** The review bundle, or undefined when `reviewBundle` is not an object. */
export function normalizeReviewBundle(value: unknown): AgentReviewBundle | undefined {
  if (!isJsonObject(value)) return undefined;
  const bundle: AgentReviewBundle = {
    changedFiles: textList(value.changedFiles),
    diffArtifactIds: textList(value.diffArtifactIds),
    testResultArtifactIds: textList(value.testResultArtifactIds),
    logArtifactIds: textList(value.logArtifactIds),
    screenshotArtifactIds: textList(value.screenshotArtifactIds),
    prUrls: textList(value.prUrls),
    riskFlags: Array.isArray(value.riskFlags)
      ? value.riskFlags.map(readRiskFlag).filter((f): f is AgentReviewRiskFlag => f !== null)
      : [],
  };
  const summary = readText(value.summary);
  if (summary !== null) bundle.summary = summary;
  return bundle;
}

const CANONICAL_MODES: readonly AgentExecutionMode[] = [
  "local_runtime_controlled",
  "cloud_sandbox",
  "server_analysis_only",
  "review_only",
];
const LOCAL_MODE_ALIASES: readonly string[] = ["background-agent", "background", "local"];

/**
 * The execution mode from `executionMode`, `runtimeExecutionMode` or `execution_mode`. Without a
 * known value a background agent runs under the local runtime; a cloud or unknown one has none.
 */
export function normalizeExecutionMode(payload: JsonObject, source: AgentSource | null): AgentExecutionMode | null {
  const value =
    readText(payload.executionMode) ?? readText(payload.runtimeExecutionMode) ?? readText(payload.execution_mode);
  const canonical = CANONICAL_MODES.find((mode) => mode === value);
  if (canonical !== undefined) return canonical;
  if (value !== null && LOCAL_MODE_ALIASES.includes(value)) return "local_runtime_controlled";
  if (value === "cloud") return "cloud_sandbox";
  return source === "background" ? "local_runtime_controlled" : null;
}

const TIMELINE_OPTIONAL_TEXTS = [
  "summary",
  "status",
  "artifactId",
  "approvalSessionId",
  "toolRunId",
  "toolName",
] as const;

/** One timeline entry; `index` names an entry that has no id. Null when it has no title. */
export function normalizeTimelineEntry(value: unknown, index: number): AgentTimelineEntry | null {
  if (!isJsonObject(value)) return null;
  const title = readText(value.title) ?? readText(value.summary);
  if (title === null) return null;
  const entry: AgentTimelineEntry = {
    id: readText(value.id) ?? `timeline-${index}`,
    type: readText(value.type) ?? "work_unit.status",
    title,
  };
  const timestamp = readTimestamp(value.timestamp);
  if (timestamp !== undefined) entry.timestamp = timestamp;
  for (const key of TIMELINE_OPTIONAL_TEXTS) {
    const text = readText(value[key]);
    if (text !== null) entry[key] = text;
  }
  return entry;
}

/** The entries of a timeline list, in the order received; undefined when it is not a list. */
export function normalizeTimeline(value: unknown): AgentTimelineEntry[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value
    .map((element: unknown, index) => normalizeTimelineEntry(element, index))
    .filter((entry): entry is AgentTimelineEntry => entry !== null);
}

/** Copies the optional text members that are non-empty strings. */
function copyTexts<T extends object>(target: T, source: JsonObject, keys: readonly (keyof T & string)[]): void {
  for (const key of keys) {
    const text = readText(source[key]);
    if (text !== null) Object.assign(target, { [key]: text });
  }
}

/** Copies the time members that are finite numbers or parsable non-empty strings. */
function copyTimes<T extends object>(target: T, source: JsonObject, keys: readonly (keyof T & string)[]): void {
  for (const key of keys) {
    const time = readTimestamp(source[key]);
    if (time !== undefined) Object.assign(target, { [key]: time });
  }
}

/** A worktree entry, or null unless every required member is a non-empty string. */
export function normalizeWorktree(value: unknown): AgentWorkspaceWorktreeEntry | null {
  if (!isJsonObject(value)) return null;
  const id = readText(value.id);
  const workUnitId = readText(value.workUnitId);
  const runtimeSessionId = readText(value.runtimeSessionId);
  const branchName = readText(value.branchName);
  const baseRef = readText(value.baseRef);
  const status = readText(value.status);
  if (!id || !workUnitId || !runtimeSessionId || !branchName || !baseRef || !status) return null;
  const entry: AgentWorkspaceWorktreeEntry = { id, workUnitId, runtimeSessionId, branchName, baseRef, status };
  copyTexts(entry, value, ["workspaceId", "surface", "path", "failureReason"]);
  if (isJsonObject(value.metadata)) entry.metadata = value.metadata;
  copyTimes(entry, value, ["createdAt", "updatedAt"]);
  return entry;
}

/** A checkpoint entry, or null unless every required member is a non-empty string. */
export function normalizeCheckpoint(value: unknown): AgentWorkspaceCheckpointEntry | null {
  if (!isJsonObject(value)) return null;
  const id = readText(value.id);
  const workUnitId = readText(value.workUnitId);
  const kind = readText(value.kind);
  const status = readText(value.status);
  if (!id || !workUnitId || !kind || !status) return null;
  const entry: AgentWorkspaceCheckpointEntry = { id, workUnitId, kind, status };
  copyTexts(entry, value, ["userId", "worktreeId", "workspaceId", "runtimeSessionId", "label", "ref"]);
  copyTimes(entry, value, ["restoredAt"]);
  if (isJsonObject(value.metadata)) entry.metadata = value.metadata;
  copyTimes(entry, value, ["createdAt"]);
  return entry;
}

/** The valid checkpoint entries of a list, in the order received. */
export function normalizeCheckpointList(value: unknown): AgentWorkspaceCheckpointEntry[] {
  if (!Array.isArray(value)) return [];
  return value.map(normalizeCheckpoint).filter((c): c is AgentWorkspaceCheckpointEntry => c !== null);
}
