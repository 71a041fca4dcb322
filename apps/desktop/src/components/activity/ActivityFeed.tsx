import { Plural, useLingui } from "@lingui/react/macro";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";

import { approvalsForCard } from "../../lib/tools/approval-presentation";
import { useActivityStore } from "../../stores/activity-store";
import { useApprovalStore } from "../../stores/approval-store";
import { useSessionStore } from "../../stores/session-store";
import { EntityCard } from "./ActivityCards";
import {
  activitySummary,
  clampRunDetailsWidth,
  conversationEntities,
  isFailedEntity,
  readRunDetailsWidth,
  writeRunDetailsWidth,
  type SummaryTone,
} from "./activity-summary";

const SUMMARY_CLASS: Record<SummaryTone, string> = {
  danger: "text-red-400",
  active: "text-sky-400",
  success: "text-green-400",
  neutral: "text-neutral-500",
};

interface PanelPlace {
  top: number;
  right: number;
}

/** The collapsible Activity strip of the current conversation with its Run details panel. */
export function ActivityFeed() {
  const conversationId = useSessionStore((s) => s.conversationId);
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const items = useActivityStore((s) => s.items);
  const approvals = useApprovalStore((s) => approvalsForCard(s.pending, conversationId, runtimeSessionId).length);
  const entities = useMemo(() => conversationEntities(items, conversationId), [items, conversationId]);
  const failedCount = entities.filter(isFailedEntity).length;

  const [open, setOpen] = useState(false);
  const seenFailures = useRef({ conversationId, count: 0 });
  useEffect(() => {
    if (seenFailures.current.conversationId !== conversationId) seenFailures.current = { conversationId, count: 0 };
    if (failedCount > seenFailures.current.count) setOpen(true);
    seenFailures.current.count = failedCount;
  }, [conversationId, failedCount]);
  const seenApprovals = useRef(approvals);
  useEffect(() => {
    // An approval that arrives closes the panel so that its card above is not covered.
    if (approvals > seenApprovals.current) setOpen(false);
    seenApprovals.current = approvals;
  }, [approvals]);

  if (entities.length === 0) return null;
  const count = entities.length;
  return (
    <ActivityStrip
      open={open}
      onToggle={() => setOpen((o) => !o)}
      onClose={() => setOpen(false)}
      count={count}
      failedCount={failedCount}
      entities={entities}
    />
  );
}

interface StripProps {
  open: boolean;
  onToggle: () => void;
  onClose: () => void;
  count: number;
  failedCount: number;
  entities: ReturnType<typeof conversationEntities>;
}

function ActivityStrip({ open, onToggle, onClose, count, failedCount, entities }: StripProps) {
  const { t } = useLingui();
  // Worded here, where a change of language draws the strip again.
  const summary = activitySummary(entities);
  const stripRef = useRef<HTMLDivElement>(null);
  return (
    <div ref={stripRef} className="shrink-0 border-b border-neutral-900 px-4 py-1">
      <button
        type="button"
        aria-expanded={open}
        onClick={onToggle}
        className="flex w-full items-center gap-2 text-left text-xs"
      >
        <span aria-hidden="true">{open ? "▾" : "▸"}</span>
        <span className="font-medium text-neutral-200">{t`Activity`}</span>
        <span className="text-neutral-500">{count}</span>
        {failedCount > 0 && (
          <span className="rounded bg-red-900 px-1 text-red-100">
            <Plural value={failedCount} one="# failed" other="# failed" />
          </span>
        )}
        <span className={`flex-1 truncate ${SUMMARY_CLASS[summary.tone]}`}>{summary.text}</span>
        <span className="rounded border border-neutral-700 px-1 text-neutral-400">{t`Details`}</span>
      </button>
      {open && <RunDetails anchor={stripRef} onClose={onClose} summary={summary.text} entities={entities} />}
    </div>
  );
}

interface RunDetailsProps {
  anchor: React.RefObject<HTMLDivElement | null>;
  onClose: () => void;
  summary: string;
  entities: ReturnType<typeof conversationEntities>;
}

function RunDetails({ anchor, onClose, summary, entities }: RunDetailsProps) {
  const { t } = useLingui();
  const [width, setWidth] = useState(() => readRunDetailsWidth(window.innerWidth));
  const [place, setPlace] = useState<PanelPlace>({ top: 0, right: 16 });

  useLayoutEffect(() => {
    const measure = () => {
      const rect = anchor.current?.getBoundingClientRect();
      if (rect === undefined) return;
      setPlace({ top: rect.bottom + 6, right: Math.max(16, window.innerWidth - rect.right) });
      setWidth((w) => clampRunDetailsWidth(w, window.innerWidth));
    };
    measure();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [anchor]);
  useEffect(() => writeRunDetailsWidth(width), [width]);

  const startResize = (event: ReactPointerEvent) => {
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = width;
    const body = document.body.style;
    const previous = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = "ew-resize";
    body.userSelect = "none";
    const move = (e: PointerEvent) =>
      setWidth(clampRunDetailsWidth(startWidth + (startX - e.clientX), window.innerWidth));
    const up = () => {
      body.cursor = previous.cursor;
      body.userSelect = previous.userSelect;
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const maxHeight = Math.max(180, window.innerHeight - place.top - 220);
  const eventCount = entities.length;
  return (
    <section
      aria-label={t`Run details`}
      className="fixed z-30 flex flex-col rounded-lg border border-neutral-800 bg-neutral-950 shadow-xl"
      style={{ top: place.top, right: place.right, width, maxHeight }}
    >
      <div
        role="separator"
        aria-label={t`Resize run details panel`}
        onPointerDown={startResize}
        className="absolute top-0 bottom-0 left-0 w-1.5 cursor-ew-resize"
      />
      <header className="flex items-center gap-2 border-b border-neutral-800 px-3 py-2 text-xs">
        <span className="font-medium text-neutral-100">{t`Run details`}</span>
        <span className="flex-1 truncate text-neutral-500">
          <Plural value={eventCount} one="# event" other="# events" /> · {summary}
        </span>
        <button type="button" aria-label={t`Close run details`} onClick={onClose} className="text-neutral-400">
          ✕
        </button>
      </header>
      <div className="flex min-h-0 flex-col gap-1.5 overflow-y-auto p-2">
        {entities.map((entity) => (
          <EntityCard key={entity.id} entity={entity} />
        ))}
      </div>
    </section>
  );
}
