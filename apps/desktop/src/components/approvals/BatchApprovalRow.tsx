import { useState } from "react";

import { failureText } from "../../lib/app/error-text";
import { decideBatchApproval } from "../../lib/tools/approval-decisions";
import { approvalRisk, type BatchAction } from "../../lib/tools/approval-presentation";
import type { BatchApproval } from "../../stores/approval-store";
import { TONE_CLASSES } from "./risk-tones";

const LISTED_ITEMS = 4;

/** A batch of tool runs decided together; the user may leave some items out. */
export function BatchApprovalRow({ entry }: { entry: BatchApproval }) {
  const items = entry.batch;
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set(items.map((item) => item.id)));
  const [expanded, setExpanded] = useState(false);
  const [sending, setSending] = useState<BatchAction | null>(null);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const several = items.length > 1;
  const chosen = items.filter((item) => selected.has(item.id)).length;
  const allSelected = chosen === items.length;
  const listed = expanded ? items : items.slice(0, LISTED_ITEMS);
  const hidden = items.length - listed.length;
  const busy = sending !== null || sent;

  const toggle = (id: string) =>
    setSelected((was) => {
      const next = new Set(was);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const decide = async (action: BatchAction) => {
    setSending(action);
    setError(null);
    try {
      await decideBatchApproval(entry, selected, action);
      setSent(true);
    } catch (failure) {
      setError(failureText(failure, "Batch approval decision could not be sent"));
    } finally {
      setSending(null);
    }
  };

  const label = (action: BatchAction) => {
    const verb = action === "approve" ? "Approve" : "Reject";
    const text = !several || allSelected ? `${verb} all` : `${verb} ${chosen}`;
    return sending === action ? `${text}…` : text;
  };

  return (
    <li className="space-y-2 rounded-lg border border-neutral-800 border-l-4 border-l-amber-500 bg-surface-2 p-3 text-sm">
      <div className="flex items-center gap-2">
        <span className="font-medium text-neutral-100">Batch</span>
        <span className="text-neutral-300">{`${items.length} tools awaiting approval`}</span>
        <span className="ml-auto text-xs text-neutral-500">Waiting</span>
      </div>
      {several && (
        <div className="flex items-center gap-2 text-xs text-neutral-400">
          <button
            type="button"
            disabled={busy}
            onClick={() => setSelected(allSelected ? new Set() : new Set(items.map((item) => item.id)))}
            className="text-neutral-300 underline-offset-2 hover:underline"
          >
            {allSelected ? "Select none" : "Select all"}
          </button>
          <span>{`· ${chosen} selected`}</span>
        </div>
      )}
      <ul className="space-y-1">
        {listed.map((item) => {
          const risk = approvalRisk(item.toolName);
          return (
            <li key={item.id}>
              <label className="flex items-center gap-2 rounded-md bg-surface-3 px-2 py-1 text-xs">
                {several && (
                  <input
                    type="checkbox"
                    checked={selected.has(item.id)}
                    disabled={busy}
                    onChange={() => toggle(item.id)}
                  />
                )}
                <span className="font-mono text-neutral-200">{item.toolName}</span>
                <span className={`rounded-full px-1.5 ${TONE_CLASSES[risk.tone].badge}`}>{risk.label}</span>
                <span className="min-w-0 truncate text-neutral-400">{item.summary}</span>
              </label>
            </li>
          );
        })}
      </ul>
      {hidden > 0 && (
        <button
          type="button"
          onClick={() => setExpanded(true)}
          className="text-xs text-neutral-400 underline-offset-2 hover:underline"
        >
          {`+${hidden} more`}
        </button>
      )}
      <div className="flex gap-2">
        <button
          type="button"
          disabled={busy || chosen === 0}
          onClick={() => void decide("approve")}
          className="rounded-md bg-neutral-100 px-3 py-1 text-sm font-medium text-black disabled:opacity-50"
        >
          {label("approve")}
        </button>
        <button
          type="button"
          disabled={busy || chosen === 0}
          onClick={() => void decide("reject")}
          className="rounded-md border border-neutral-700 px-3 py-1 text-sm text-neutral-200 disabled:opacity-50"
        >
          {label("reject")}
        </button>
      </div>
      {error !== null && (
        <p role="alert" className="text-xs text-red-400">
          {error}
        </p>
      )}
    </li>
  );
}
