// The work notes of the live work trailer: what the agent is on, its own itemised notes, the latest
// blocker, risk, verification, change and context, each with the evidence it rests on.
import { dangerReason, riskLevel } from "../../lib/tool-risk";
import { basename } from "../../lib/tool-humanize";
import type { ActivityEntity, ActivityUpdate, NormalizedActivityItem, ToolActivity } from "../../stores/activity-store";
import {
  argsOf,
  buildFileEdits,
  COMMAND_TOOLS,
  countTools,
  displayOf,
  FILE_EDIT_TOOLS,
  READ_TOOLS,
  SCAN_TOOLS,
  SEARCH_TOOLS,
  toolDetail,
  toolsOf,
} from "./work-helpers";

export type InsightTone = "default" | "risk" | "change" | "verification" | "context" | "blocked";

export interface WorkInsight {
  label: string;
  detail: string;
  evidence?: string;
  rationale?: string;
  source: "observed" | "agent";
  tone: InsightTone;
}

const CATEGORY_LABELS: Record<string, string> = {
  risk: "Risk note",
  change: "Change note",
  verification: "Verification note",
  context: "Context note",
  decision: "Decision note",
  blocked: "Blocked",
};

export const categoryLabel = (category?: string) =>
  category !== undefined && Object.hasOwn(CATEGORY_LABELS, category) ? CATEGORY_LABELS[category]! : "Agent note";

export function categoryTone(item: NormalizedActivityItem): InsightTone {
  if (item.status === "failed" || item.category === "blocked") return "blocked";
  if (item.category === "risk" || item.category === "change") return item.category;
  if (item.category === "verification" || item.category === "context") return item.category;
  return "default";
}

function itemNote(update: ActivityUpdate, item: NormalizedActivityItem, source: WorkInsight["source"]): WorkInsight {
  const note: WorkInsight = {
    label: update.title ?? categoryLabel(item.category),
    detail: item.detail ?? item.label,
    source,
    tone: categoryTone(item),
  };
  if (item.evidence !== undefined) note.evidence = item.evidence;
  if (item.detail !== undefined) note.rationale = item.label;
  return note;
}

function activeNote(entity: ActivityEntity | undefined): WorkInsight | null {
  if (entity === undefined) return null;
  switch (entity.kind) {
    case "plan": {
      const step =
        entity.plan.steps.find((s) => s.status === "in_progress") ??
        entity.plan.steps.find((s) => s.status === "pending");
      if (step !== undefined) {
        const files =
          step.targetFiles !== undefined && step.targetFiles.length > 0 ? step.targetFiles.join(", ") : undefined;
        const note: WorkInsight = {
          label: "Current step",
          detail: step.description,
          rationale: "This is the next visible plan step in the current session.",
          source: "observed",
          tone: "default",
        };
        const evidence = files ?? entity.plan.title;
        if (evidence !== undefined) note.evidence = evidence;
        return note;
      }
      if (entity.plan.title === undefined) return null;
      return {
        label: "Plan",
        detail: entity.plan.title,
        rationale: "The agent has produced a structured plan for the work.",
        source: "observed",
        tone: "default",
      };
    }
    case "activity-update": {
      const item =
        entity.items.find((i) => i.status === "in_progress") ?? entity.items.find((i) => i.status === "pending");
      return item === undefined ? null : itemNote(entity, item, "agent");
    }
    case "cascade-step": {
      const waiting = entity.status === "waiting_approval";
      const note: WorkInsight = {
        label: waiting ? "Waiting for approval" : "Current step",
        detail: entity.stepName,
        rationale: waiting
          ? "Execution is paused until the user approves or rejects this step."
          : "This cascade step is currently active.",
        source: "observed",
        tone: waiting ? "blocked" : "default",
      };
      if (entity.tool !== undefined) note.evidence = entity.tool;
      return note;
    }
    case "tool": {
      const display = displayOf(entity);
      const running = entity.status === "running";
      return {
        label: running ? "Current action" : "Latest action",
        detail: display.detail ?? display.title,
        evidence:
          toolDetail(entity) !== undefined && display.rawLabel !== undefined ? toolDetail(entity)! : entity.name,
        rationale: running
          ? "This is the tool currently executing on the selected Desktop runtime."
          : "This is the latest completed tool signal from the runtime.",
        source: "observed",
        tone: entity.status === "failed" ? "blocked" : "default",
      };
    }
    case "cascade-flow":
      return null;
  }
}

const TARGET_KEYS = ["path", "file_path", "filePath", "command", "cmd", "cwd", "workingDir"];

function targetOf(tool: ToolActivity): string | null {
  const args = argsOf(tool);
  for (const key of TARGET_KEYS) {
    const value = args[key];
    if (typeof value === "string" && value !== "") return value;
  }
  return null;
}

function riskNote(tools: readonly ToolActivity[]): WorkInsight | null {
  const rated = tools.map((tool) => ({ tool, level: riskLevel(tool.name, argsOf(tool)) }));
  const suffix = (tool: ToolActivity) => {
    const target = targetOf(tool);
    return target !== null ? `: ${target}` : "";
  };
  const danger = rated.filter((r) => r.level === "danger").at(-1);
  if (danger !== undefined) {
    const { tool } = danger;
    return {
      label: "Risk guardrail",
      detail: `${dangerReason(tool.name, argsOf(tool)) ?? "High-impact tool"}${suffix(tool)}`,
      evidence: `${tool.name}${suffix(tool)}`,
      rationale: "This operation can have a broad local impact, so it should stay visible.",
      source: "observed",
      tone: "risk",
    };
  }
  const moderate = rated.filter((r) => r.level === "moderate").at(-1);
  if (moderate === undefined) return null;
  const { tool } = moderate;
  const detail = FILE_EDIT_TOOLS.includes(tool.name)
    ? "Workspace file change is in progress"
    : COMMAND_TOOLS.includes(tool.name)
      ? "Command execution can affect local state"
      : "Tool needs review because it can change the workspace";
  return {
    label: "Risk guardrail",
    detail: `${detail}${suffix(tool)}`,
    evidence: `${tool.name}${suffix(tool)}`,
    rationale: "The note is inferred from the tool category, not hidden model reasoning.",
    source: "observed",
    tone: "risk",
  };
}

const VERIFICATION_WORDS = /\b(test|vitest|jest|playwright|lint|eslint|tsc|typecheck)\b/;

function verificationNote(tools: readonly ToolActivity[]): WorkInsight | null {
  const tool = tools
    .filter((t) => COMMAND_TOOLS.includes(t.name) && VERIFICATION_WORDS.test((targetOf(t) ?? "").toLowerCase()))
    .at(-1);
  if (tool === undefined) return null;
  const display = displayOf(tool);
  const failed = tool.status === "failed";
  return {
    label: tool.status === "running" ? "Verification running" : "Verification signal",
    detail: display.detail ?? display.title,
    evidence: failed ? (tool.errorMessage ?? tool.name) : tool.name,
    rationale: failed
      ? "A verification command failed, so the result needs attention before trusting the change."
      : "A test, lint, or typecheck command has been observed for this work.",
    source: "observed",
    tone: failed ? "blocked" : "verification",
  };
}

const lines = (n: number) => (n === 1 ? "line" : "lines");

function changeNote(tools: readonly ToolActivity[]): WorkInsight | null {
  const edit = buildFileEdits(tools).at(-1);
  if (edit === undefined) return null;
  const counts: string[] = [];
  if (edit.additions !== null && edit.additions !== 0) counts.push(`+${edit.additions} ${lines(edit.additions)}`);
  if (edit.deletions !== null && edit.deletions !== 0) counts.push(`-${edit.deletions} ${lines(edit.deletions)}`);
  const tail = counts.length > 0 ? `, ${counts.join(", ")}` : "";
  return {
    label: "Change detected",
    detail: `${basename(edit.path)} · ${edit.status}${tail}`,
    evidence: edit.verified ? "Verified diff metadata" : "Edit tool event; diff still pending",
    rationale: "The note is based on file-edit tool metadata from the Desktop runtime.",
    source: "observed",
    tone: "change",
  };
}

function contextNote(tools: readonly ToolActivity[]): WorkInsight | null {
  const reads = countTools(tools, READ_TOOLS);
  const scans = countTools(tools, SCAN_TOOLS);
  const searches = countTools(tools, SEARCH_TOOLS);
  const parts: string[] = [];
  if (reads > 0) parts.push(`${reads} file${reads === 1 ? "" : "s"} read`);
  if (scans > 0) parts.push(`${scans} folder scan${scans === 1 ? "" : "s"}`);
  if (searches > 0) parts.push(`${searches} search${searches === 1 ? "" : "es"}`);
  if (parts.length === 0) return null;
  return {
    label: "Context gathered",
    detail: parts.join(", "),
    evidence: "read_file / list_files / search_in_files events",
    rationale: "Context collection is visible so the user can tell the agent is not editing blind.",
    source: "observed",
    tone: "context",
  };
}

/** The work notes of the scoped entities, at most six, duplicates (label and detail) collapsed. */
export function buildInsights(entities: readonly ActivityEntity[], active: ActivityEntity | undefined): WorkInsight[] {
  const tools = toolsOf(entities);
  const candidates: (WorkInsight | null)[] = [activeNote(active)];

  const agentNotes: WorkInsight[] = [];
  for (const entity of entities) {
    if (entity.kind !== "activity-update") continue;
    for (const item of entity.items) {
      if (item.detail === undefined && item.evidence === undefined && item.category === undefined) continue;
      agentNotes.push(itemNote(entity, item, item.source === "agent" ? "agent" : "observed"));
    }
  }
  candidates.push(...agentNotes.slice(-3).reverse());

  const failed = tools.filter((t) => t.status === "failed").at(-1);
  if (failed !== undefined) {
    const display = displayOf(failed);
    candidates.push({
      label: "Blocked",
      detail: failed.errorMessage ?? display.title,
      evidence: display.detail ?? failed.name,
      rationale: "This failed tool event is the latest visible blocker in the runtime feed.",
      source: "observed",
      tone: "blocked",
    });
  }
  candidates.push(riskNote(tools), verificationNote(tools), changeNote(tools), contextNote(tools));

  const notes: WorkInsight[] = [];
  for (const note of candidates) {
    if (note === null || note.detail === "") continue;
    const same = notes.findIndex((n) => n.label === note.label && n.detail === note.detail);
    if (same >= 0) notes[same] = note;
    else notes.push(note);
  }
  return notes.slice(0, 6);
}
