import type { AgentWorklogItem } from "../../stores/timeline-store";
import { iconForTool } from "../tool-icons";

const firstUnderscoreAsSpace = (text: string) => text.replace("_", " ");

/** The duration chip: the rounded milliseconds, at least 1. */
export function worklogDuration(durationMs: number): string {
  return `${Math.max(1, Math.round(durationMs))}ms`;
}

function tone(status: AgentWorklogItem["status"]): string {
  if (status === "failed") return "border-red-800 bg-red-950/40";
  if (status === "running" || status === "queued") return "border-sky-800 bg-sky-950/30";
  return "border-neutral-800 bg-neutral-900/60";
}

/** One entry of the agent's work log. */
export function WorklogCard({ item }: { item: AgentWorklogItem }) {
  const chips: string[] = [];
  if (item.sideEffect !== undefined) chips.push(item.sideEffect.toUpperCase());
  if (item.approvalState !== undefined) chips.push(`approval: ${firstUnderscoreAsSpace(item.approvalState)}`);
  if (item.durationMs !== undefined) chips.push(worklogDuration(item.durationMs));
  chips.push(...(item.files ?? []).slice(0, 3), ...(item.evidence ?? []).slice(0, 2));
  const reason = item.failureReason ?? item.decisionReason;
  return (
    <div className={`flex w-full gap-2 rounded border px-3 py-2 text-sm ${tone(item.status)}`}>
      <span className="mt-0.5 shrink-0">
        {item.toolName !== undefined ? iconForTool(item.toolName) : <span aria-hidden="true">✦</span>}
      </span>
      <div className="min-w-0 flex-1">
        <div className="flex gap-2">
          <span className="font-medium">{item.title}</span>
          <span className="text-xs text-neutral-400">{item.stage.replace(/_/g, " ")}</span>
        </div>
        {item.summary !== undefined && <p className="whitespace-pre-wrap text-neutral-300">{item.summary}</p>}
        {reason !== undefined && <p className="text-xs text-neutral-400">{reason}</p>}
        {chips.length > 0 && (
          <div className="mt-1 flex flex-wrap gap-1">
            {chips.map((chip, index) => (
              <span key={index} className="rounded bg-neutral-800 px-1.5 text-[11px] text-neutral-300">
                {chip}
              </span>
            ))}
          </div>
        )}
      </div>
    </div>
  );
}
