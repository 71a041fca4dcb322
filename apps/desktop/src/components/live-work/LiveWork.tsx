import { i18n } from "@lingui/core";
import { msg, plural } from "@lingui/core/macro";
import { useLingui } from "@lingui/react/macro";
import { useState } from "react";

import { basename } from "../../lib/tool-humanize";
import { iconForTool } from "../tool-icons";
import type { WorkInsight } from "./build-insights";
import { useNow, useWorkTrailerState, type WorkTrailerState } from "./use-work-trailer-state";
import { formatDuration, formatElapsed, type FileEditPreview, type RecentWorkItem } from "./work-helpers";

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
  const { t } = useLingui();
  const state = useWorkTrailerState();
  const now = useNow();
  const blocked = state.summary.failedTools > 0;
  const { totalTools, activeTools, completedTools, failedTools } = state.summary;
  return (
    <div role="status" aria-live="polite" className="flex items-center gap-2 text-xs text-neutral-400">
      <Dot blocked={blocked} />
      <span className="text-neutral-200">{blocked ? t`Agent blocked` : t`Agent working`}</span>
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
    return `${parts.join(" ")} ${edit.status}${edit.truncated ? ` ${i18n._(msg`preview clipped`)}` : ""}`;
  }
  const status = edit.status;
  if (edit.verified) return i18n._(msg`0 line changes ${status}`);
  return status === "editing" ? i18n._(msg`editing`) : i18n._(msg`${status} · diff pending`);
}

function ActionRow({ item }: { item: RecentWorkItem }) {
  const { t } = useLingui();
  const glyph = item.status === "running" ? "↻" : item.status === "failed" ? "✕" : "✓";
  const badge =
    item.executionTimeMs !== undefined
      ? formatDuration(item.executionTimeMs)
      : { running: t`running`, completed: t`done`, failed: t`failed` }[item.status];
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
  const { t } = useLingui();
  return (
    <li>
      <span className="text-neutral-200">{note.label}</span>{" "}
      <span className="text-neutral-500">{note.source === "agent" ? t`agent signal` : t`runtime evidence`}</span>
      <p>{note.detail}</p>
      {note.rationale !== undefined && <p className="text-neutral-500">{note.rationale}</p>}
      {note.evidence !== undefined && <p className="text-neutral-500">{note.evidence}</p>}
    </li>
  );
}

/** What the agent is doing before the first words of its answer arrive. */
export function LiveWorkTrailer({ startedAt }: { startedAt: number }) {
  const { t } = useLingui();
  const state = useWorkTrailerState();
  const now = useNow();
  const [open, setOpen] = useState(false);
  const blocked = state.summary.failedTools > 0;
  const { totalTools, activeTools, completedTools, failedTools, filesTouched } = state.summary;
  const hasDetails = state.insights.length > 0 || state.recentActions.length > 3 || totalTools > 0;
  const noteCount = state.insights.length;
  const closedParts = [
    totalTools > 0 ? plural(totalTools, { one: "# tool", other: "# tools" }) : "",
    filesTouched > 0 ? plural(filesTouched, { one: "# file", other: "# files" }) : "",
    noteCount > 0 ? plural(noteCount, { one: "# note", other: "# notes" }) : "",
  ].filter((part) => part !== "");
  return (
    <div
      role="status"
      aria-live="polite"
      className="flex max-w-[72ch] flex-col gap-1.5 rounded-lg border border-neutral-800 px-3 py-2 text-xs text-neutral-400"
    >
      <div className="flex items-center gap-2">
        <Dot blocked={blocked} />
        <span className="text-neutral-200">{blocked ? t`Agent blocked` : t`Agent working`}</span>
        <span className="rounded-full bg-sky-900 px-1.5 text-[10px] text-sky-100">{t`Live`}</span>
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
            {open ? t`Hide details` : t`Show details`}
          </button>
          {!open && closedParts.length > 0 && <span className="ml-2">{closedParts.join(" · ")}</span>}
          {open && (
            <div className="mt-1 flex flex-col gap-1">
              <div className="flex gap-3">
                <span>
                  {totalTools} {t`tools`}
                </span>
                <span className={activeTools > 0 ? "text-green-400" : ""}>
                  {activeTools} {t`active`}
                </span>
                <span>
                  {completedTools} {t`done`}
                </span>
                <span className={failedTools > 0 ? "text-red-400" : ""}>
                  {failedTools} {t`failed`}
                </span>
                <span>
                  {filesTouched} {t`files touched`}
                </span>
              </div>
              {state.insights.length > 0 && (
                <>
                  <div className="text-neutral-300">{t`Work notes`}</div>
                  <ul className="flex flex-col gap-1">
                    {state.insights.map((note, index) => (
                      <NoteRow key={index} note={note} />
                    ))}
                  </ul>
                </>
              )}
              {state.recentActions.length > 3 && (
                <>
                  <div className="text-neutral-300">{t`Earlier activity`}</div>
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
