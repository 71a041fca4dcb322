import { useState } from "react";

import { failureText } from "../../lib/app/error-text";
import { decideSingleApproval } from "../../lib/tools/approval-decisions";
import {
  approvalIntent,
  approvalRisk,
  isExecuteCategory,
  technicalDetails,
} from "../../lib/tools/approval-presentation";
import type { SingleApproval } from "../../stores/approval-store";
import { GuardianRiskChip } from "./GuardianRiskChip";
import { TONE_CLASSES } from "./risk-tones";

type Decision = "approved" | "rejected";

/** One tool run waiting for the user's decision. */
export function SingleApprovalRow({ entry, takeFocus }: { entry: SingleApproval; takeFocus: boolean }) {
  const [sending, setSending] = useState<Decision | null>(null);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [detailsOpen, setDetailsOpen] = useState(false);

  const risk = approvalRisk(entry.toolName);
  const tone = TONE_CLASSES[risk.tone];
  const intent = approvalIntent(entry);
  const focusDetails = takeFocus && isExecuteCategory(entry.toolName);
  const resolvedElsewhere = entry.state === "approved" && typeof entry.approvedFromDevice === "string";
  const busy = sending !== null || sent;

  const decide = async (decision: Decision) => {
    setSending(decision);
    setError(null);
    try {
      await decideSingleApproval(entry, decision);
      // The buttons stay disabled until the gateway's resolution removes the row.
      setSent(true);
    } catch (failure) {
      setError(failureText(failure, "Approval decision could not be sent"));
    } finally {
      setSending(null);
    }
  };

  return (
    <li className={`flex gap-3 rounded-lg border border-neutral-800 border-l-4 bg-surface-2 p-3 ${tone.rail}`}>
      <span
        aria-hidden="true"
        className={`flex size-5 shrink-0 items-center justify-center rounded-full text-xs font-bold ${tone.badge}`}
      >
        !
      </span>
      <div className="min-w-0 flex-1 space-y-2 text-sm">
        <div className="flex flex-wrap items-center gap-2">
          <span className="font-medium text-neutral-100">{intent.title}</span>
          <span className={`rounded-full px-2 py-0.5 text-xs ${tone.badge}`}>{risk.label}</span>
          {entry.guardian !== undefined && <GuardianRiskChip hint={entry.guardian} />}
          <span className="ml-auto text-xs text-neutral-500">
            {resolvedElsewhere ? "Resolved elsewhere" : "Waiting"}
          </span>
        </div>
        <p className="text-neutral-300">{intent.detail}</p>
        {typeof entry.approvedFromDevice === "string" && (
          <p className="text-xs text-neutral-400">{`Approved from ${entry.approvedFromDevice}`}</p>
        )}
        <dl className="grid grid-cols-3 gap-2 text-xs">
          <div className="rounded-md bg-surface-3 p-2">
            <dt className="text-neutral-500">Impact</dt>
            <dd className="mt-0.5 text-neutral-300">{risk.impact}</dd>
          </div>
          <div className="min-w-0 rounded-md bg-surface-3 p-2">
            <dt className="text-neutral-500">Where</dt>
            <dd className="mt-0.5 truncate text-neutral-300" title={intent.scope}>
              {intent.scope}
            </dd>
          </div>
          <div className="rounded-md bg-surface-3 p-2">
            <dt className="text-neutral-500">Advice</dt>
            <dd className="mt-0.5 text-neutral-300">{risk.advice}</dd>
          </div>
        </dl>
        <div className="flex items-center gap-3 text-xs text-neutral-500">
          <span title={entry.summary}>{`Technical action: ${entry.toolName}`}</span>
          <button
            type="button"
            autoFocus={focusDetails}
            aria-expanded={detailsOpen}
            onClick={() => setDetailsOpen((was) => !was)}
            className="text-neutral-400 underline-offset-2 hover:text-neutral-200 hover:underline"
          >
            {detailsOpen ? "Hide technical details" : "Show technical details"}
          </button>
        </div>
        {detailsOpen && <TechnicalDetailsView entry={entry} />}
        <div className="flex gap-2">
          <button
            type="button"
            autoFocus={takeFocus && !focusDetails}
            disabled={busy}
            onClick={() => void decide("approved")}
            className="rounded-md bg-neutral-100 px-3 py-1 text-sm font-medium text-black disabled:opacity-50"
          >
            {sending === "approved" ? "Approve…" : "Approve"}
          </button>
          <button
            type="button"
            disabled={busy}
            onClick={() => void decide("rejected")}
            className="rounded-md border border-neutral-700 px-3 py-1 text-sm text-neutral-200 disabled:opacity-50"
          >
            {sending === "rejected" ? "Reject…" : "Reject"}
          </button>
        </div>
        {error !== null && (
          <p role="alert" className="text-xs text-red-400">
            {error}
          </p>
        )}
      </div>
    </li>
  );
}

function TechnicalDetailsView({ entry }: { entry: SingleApproval }) {
  const details = technicalDetails(entry);
  return (
    <div className="space-y-2 rounded-md bg-surface-3 p-2 text-xs">
      <div className="text-neutral-300">{details.riskLine}</div>
      {details.warning !== undefined && <p className="text-amber-300">{details.warning}</p>}
      {details.fields.length > 0 && (
        <dl className="space-y-1">
          {details.fields.map((field) => (
            <div key={field.label}>
              <dt className="text-neutral-500">{field.label}</dt>
              <dd className="text-neutral-300">
                {field.preformatted === true ? (
                  <pre className="overflow-x-auto font-mono whitespace-pre-wrap">{field.value}</pre>
                ) : (
                  field.value
                )}
              </dd>
            </div>
          ))}
        </dl>
      )}
    </div>
  );
}
