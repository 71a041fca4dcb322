import { useState } from "react";

import { basename } from "../../lib/tool-humanize";
import { iconForTool } from "../tool-icons";
import type { WorkInsight } from "./build-insights";
import { useNow, useWorkTrailerState, type WorkTrailerState } from "./use-work-trailer-state";
import { formatDuration, formatElapsed, type FileEditPreview, type RecentWorkItem } from "./work-helpers";

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

function Dot({ blocked }: { blocked: boolean }) {
  return <span className={`h-2 w-2 shrink-0 rounded-full ${blocked ? "bg-red-500" : "animate-pulse bg-sky-500"}`} />;
}

function Counts({ state }: { state: WorkTrailerState }) {
  const { activeTools, completedTools, failedTools } = state.summary;
  return (
    <>
      {activeTools > 0 && <span>{activeTools}↻</span>}
      {completedTools > 0 && <span>{completedTools}✓</span>}
      {failedTools > 0 && <span className="text-red-400">{failedTools}✕</span>}
    </>
  );
}

/** One line above the streaming answer: who is working, on what, and for how long. */
export function LiveWorkRail({ startedAt }: { startedAt: number }) {
  const state = useWorkTrailerState();
  const now = useNow();
  const blocked = state.summary.failedTools > 0;
  const { totalTools, activeTools, completedTools, failedTools } = state.summary;
  return (
    <div role="status" aria-live="polite" className="flex items-center gap-2 text-xs text-neutral-400">
      <Dot blocked={blocked} />
      <span className="text-neutral-200">{blocked ? "Agent blocked" : "Agent working"}</span>
      <span className="min-w-0 flex-1 truncate" title={state.status}>
        {state.status}
      </span>
      {totalTools > 0 && <span>{activeTools > 0 ? `${activeTools}↻` : `${completedTools}✓`}</span>}
      {failedTools > 0 && <span className="text-red-400">{failedTools}✕</span>}
      <span>{formatElapsed(startedAt, now)}</span>
    </div>
  );
}

export function fileEditBadge(edit: FileEditPreview): string {
  const known = (edit.additions ?? 0) !== 0 || (edit.deletions ?? 0) !== 0;
  if (known) {
    const parts: string[] = [];
    if (edit.additions !== null && edit.additions !== 0) parts.push(`+${edit.additions}`);
    if (edit.deletions !== null && edit.deletions !== 0) parts.push(`-${edit.deletions}`);
    return `${parts.join(" ")} ${edit.status}${edit.truncated ? " preview clipped" : ""}`;
  }
  if (edit.verified) return `0 line changes ${edit.status}`;
  return edit.status === "editing" ? "editing" : `${edit.status} · diff pending`;
}

function ActionRow({ item }: { item: RecentWorkItem }) {
  const glyph = item.status === "running" ? "↻" : item.status === "failed" ? "✕" : "✓";
  const badge =
    item.executionTimeMs !== undefined
      ? formatDuration(item.executionTimeMs)
      : item.status === "completed"
        ? "done"
        : item.status;
  return (
    <li className="flex items-center gap-2">
      {iconForTool(item.toolName)}
      <span>{glyph}</span>
      <span className="text-neutral-200">{item.title}</span>
      {item.detail !== undefined && <span className="min-w-0 flex-1 truncate text-neutral-500">{item.detail}</span>}
      <span className="ml-auto rounded bg-neutral-800 px-1">{badge}</span>
    </li>
  );
}

function NoteRow({ note }: { note: WorkInsight }) {
  return (
    <li>
      <span className="text-neutral-200">{note.label}</span>{" "}
      <span className="text-neutral-500">{note.source === "agent" ? "agent signal" : "runtime evidence"}</span>
      <p>{note.detail}</p>
      {note.rationale !== undefined && <p className="text-neutral-500">{note.rationale}</p>}
      {note.evidence !== undefined && <p className="text-neutral-500">{note.evidence}</p>}
    </li>
  );
}

/** What the agent is doing before the first words of its answer arrive. */
export function LiveWorkTrailer({ startedAt }: { startedAt: number }) {
  const state = useWorkTrailerState();
  const now = useNow();
  const [open, setOpen] = useState(false);
  const blocked = state.summary.failedTools > 0;
  const { totalTools, activeTools, completedTools, failedTools, filesTouched } = state.summary;
  const hasDetails = state.insights.length > 0 || state.recentActions.length > 3 || totalTools > 0;
  const closedParts = [
    totalTools > 0 ? plural(totalTools, "tool", "tools") : "",
    filesTouched > 0 ? plural(filesTouched, "file", "files") : "",
    state.insights.length > 0 ? plural(state.insights.length, "note", "notes") : "",
  ].filter((part) => part !== "");
  return (
    <div
      role="status"
      aria-live="polite"
      className="flex max-w-[72ch] flex-col gap-1.5 rounded-lg border border-neutral-800 px-3 py-2 text-xs text-neutral-400"
    >
      <div className="flex items-center gap-2">
        <Dot blocked={blocked} />
        <span className="text-neutral-200">{blocked ? "Agent blocked" : "Agent working"}</span>
        <span className="rounded-full bg-sky-900 px-1.5 text-[10px] text-sky-100">Live</span>
        <span className="min-w-0 flex-1 truncate text-neutral-100">{state.status}</span>
        <span>{formatElapsed(startedAt, now)}</span>
        <Counts state={state} />
      </div>
      {state.detail !== undefined && <p className="truncate">{state.detail}</p>}
      {state.counters.length > 0 && (
        <div className="flex flex-wrap gap-1">
          {state.counters.map((c) => (
            <span key={c.tone} className="rounded bg-neutral-800 px-1.5">
              {c.count} {c.label}
            </span>
          ))}
        </div>
      )}
      {state.fileEdits.length > 0 && (
        <ul>
          {state.fileEdits.map((edit) => (
            <li key={edit.path} className="flex gap-2">
              <span className="text-neutral-200">{basename(edit.path)}</span>
              <span className="min-w-0 flex-1 truncate">{edit.path}</span>
              <span className={edit.verified ? "text-green-400" : ""}>{fileEditBadge(edit)}</span>
            </li>
          ))}
        </ul>
      )}
      {state.recentActions.length > 0 && (
        <ul className="flex flex-col gap-0.5">
          {state.recentActions.slice(0, 3).map((item) => (
            <ActionRow key={item.id} item={item} />
          ))}
        </ul>
      )}
      {hasDetails && (
        <div>
          <button type="button" onClick={() => setOpen((o) => !o)} className="text-neutral-300">
            {open ? "Hide details" : "Show details"}
          </button>
          {!open && closedParts.length > 0 && <span className="ml-2">{closedParts.join(" · ")}</span>}
          {open && (
            <div className="mt-1 flex flex-col gap-1">
              <div className="flex gap-3">
                <span>{totalTools} tools</span>
                <span className={activeTools > 0 ? "text-green-400" : ""}>{activeTools} active</span>
                <span>{completedTools} done</span>
                <span className={failedTools > 0 ? "text-red-400" : ""}>{failedTools} failed</span>
                <span>{filesTouched} files touched</span>
              </div>
              {state.insights.length > 0 && (
                <>
                  <div className="text-neutral-300">Work notes</div>
                  <ul className="flex flex-col gap-1">
                    {state.insights.map((note, index) => (
                      <NoteRow key={index} note={note} />
                    ))}
                  </ul>
                </>
              )}
              {state.recentActions.length > 3 && (
                <>
                  <div className="text-neutral-300">Earlier activity</div>
                  <ul>
                    {state.recentActions.slice(3).map((item) => (
                      <ActionRow key={item.id} item={item} />
                    ))}
                  </ul>
                </>
              )}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
