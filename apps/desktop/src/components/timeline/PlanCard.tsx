import { useState } from "react";

import { usePlanActions } from "../../hooks/use-plan-actions";
import type { PlanModification } from "../../lib/outgoing-messages";
import { formatPlanStepDescription } from "../../lib/plan-step-description";
import type { PlanCardItem, PlanStep } from "../../stores/timeline-store";

const firstUnderscoreAsSpace = (text: string) => text.replace("_", " ");

function statusTone(status: PlanCardItem["status"]): string {
  if (status === "completed") return "border-green-700 text-green-300";
  if (status === "failed") return "border-red-700 text-red-300";
  if (status === "cancelled" || status === "rejected") return "border-neutral-700 text-red-300 opacity-70";
  if (status === "in_progress" || status === "accepted") return "border-sky-700 text-sky-300";
  return "border-neutral-700 text-neutral-300";
}

function stepDot(status: PlanStep["status"]): string {
  switch (status) {
    case "completed":
      return "bg-green-500";
    case "in_progress":
      return "bg-sky-500 animate-pulse";
    case "failed":
      return "bg-red-500";
    case "skipped":
      return "bg-neutral-500";
    default:
      return "bg-neutral-700";
  }
}

const BUTTON = "rounded border border-neutral-700 px-2 py-0.5 text-xs disabled:opacity-50";

type Pending = "update" | "remove" | "add";

function StepEditor({ plan }: { plan: PlanCardItem }) {
  const { modifyPlan } = usePlanActions();
  const [pending, setPending] = useState<{ kind: Pending; stepId?: string } | null>(null);
  const [editing, setEditing] = useState<{ stepId: string; text: string } | null>(null);
  const [adding, setAdding] = useState<string | null>(null);

  const run = (kind: Pending, change: PlanModification, done: () => void) => {
    setPending({ kind, stepId: change.stepId });
    modifyPlan(plan.planId, change)
      .then(done, () => {})
      .finally(() => setPending(null));
  };
  const busy = pending !== null;
  return (
    <div className="mt-2 border-t border-neutral-800 pt-2">
      <div className="mb-1 text-xs font-medium text-neutral-400">Modify steps</div>
      <ol className="flex flex-col gap-1">
        {plan.steps.map((step, index) =>
          editing?.stepId === step.id ? (
            <li key={step.id} className="flex gap-1">
              <input
                aria-label={`Edit step ${index + 1}`}
                value={editing.text}
                onChange={(e) => setEditing({ stepId: step.id, text: e.target.value })}
                className="flex-1 rounded bg-neutral-900 px-1 text-xs"
              />
              <button
                type="button"
                className={BUTTON}
                disabled={editing.text.trim() === "" || busy}
                onClick={() =>
                  run(
                    "update",
                    { action: "update", stepId: step.id, changes: { description: editing.text.trim() } },
                    () => setEditing(null),
                  )
                }
              >
                {pending?.kind === "update" ? "Saving…" : "Save"}
              </button>
              <button type="button" className={BUTTON} onClick={() => setEditing(null)}>
                Cancel
              </button>
            </li>
          ) : (
            <li key={step.id} className="flex items-center gap-1 text-xs">
              <span className="flex-1 truncate">
                {index + 1}. {formatPlanStepDescription(step.description) || "(no description)"}
              </span>
              <button
                type="button"
                className={BUTTON}
                disabled={busy}
                onClick={() => setEditing({ stepId: step.id, text: formatPlanStepDescription(step.description) })}
              >
                Edit
              </button>
              <button
                type="button"
                className={BUTTON}
                disabled={busy}
                onClick={() => run("remove", { action: "remove", stepId: step.id }, () => {})}
              >
                {pending?.kind === "remove" && pending.stepId === step.id ? "Removing…" : "Remove"}
              </button>
            </li>
          ),
        )}
      </ol>
      {adding === null ? (
        <button type="button" className={`${BUTTON} mt-1`} disabled={busy} onClick={() => setAdding("")}>
          + Add step
        </button>
      ) : (
        <div className="mt-1 flex gap-1">
          <input
            aria-label="New step description"
            value={adding}
            onChange={(e) => setAdding(e.target.value)}
            className="flex-1 rounded bg-neutral-900 px-1 text-xs"
          />
          <button
            type="button"
            className={BUTTON}
            disabled={adding.trim() === "" || busy}
            onClick={() => run("add", { action: "add", step: { description: adding.trim() } }, () => setAdding(null))}
          >
            {pending?.kind === "add" ? "Adding…" : "Add"}
          </button>
          <button type="button" className={BUTTON} onClick={() => setAdding(null)}>
            Cancel
          </button>
        </div>
      )}
    </div>
  );
}

type PlanAction = "accept" | "refresh" | "reject" | "cancel";
const BUSY_LABEL: Record<PlanAction, string> = {
  accept: "Accepting…",
  refresh: "Refreshing…",
  reject: "Rejecting…",
  cancel: "Cancelling…",
};

/** A plan with its steps, its step editor while draft, and the decisions its status allows. */
export function PlanCard({ item }: { item: PlanCardItem }) {
  const actions = usePlanActions();
  const [running, setRunning] = useState<PlanAction | null>(null);
  const run = (action: PlanAction) => {
    setRunning(action);
    const call = {
      accept: () => actions.acceptPlan(item.planId),
      refresh: () => actions.refreshPlans(),
      reject: () => actions.rejectPlan(item.planId),
      cancel: () => actions.cancelPlan(item.planId),
    }[action];
    call()
      .catch(() => {})
      .finally(() => setRunning(null));
  };
  const button = (action: PlanAction, label: string) => (
    <button type="button" className={BUTTON} disabled={running !== null} onClick={() => run(action)}>
      {running === action ? BUSY_LABEL[action] : label}
    </button>
  );
  const draft = item.status === "draft";
  const live = item.status === "accepted" || item.status === "in_progress";
  const tone = statusTone(item.status);
  return (
    <section
      aria-label="Plan"
      className={`flex max-h-[min(70vh,640px)] flex-col rounded-lg border bg-neutral-950 px-3 py-2 text-sm ${tone}`}
    >
      <header className="flex items-center gap-2">
        <span className="text-xs font-semibold uppercase">Plan</span>
        <span className="flex-1 truncate text-neutral-100">{item.title ?? "(untitled plan)"}</span>
        <span className={`rounded border px-1.5 text-[11px] ${tone}`}>{firstUnderscoreAsSpace(item.status)}</span>
      </header>
      <div className="mt-2 min-h-0 overflow-y-auto">
        {item.steps.length === 0 ? (
          <p className="text-xs text-neutral-500">(no steps)</p>
        ) : (
          <ol className="flex flex-col gap-1 text-neutral-200">
            {item.steps.map((step, index) => (
              <li key={step.id}>
                <div className="flex items-center gap-2">
                  <span className="text-xs text-neutral-500">{index + 1}.</span>
                  <span className={`h-2 w-2 shrink-0 rounded-full ${stepDot(step.status)}`} />
                  <span className={step.status === "skipped" ? "line-through" : ""}>
                    {formatPlanStepDescription(step.description) || "(no description)"}
                  </span>
                </div>
                {step.status === "failed" && step.error !== undefined && (
                  <p className="ml-8 text-xs text-red-300">{step.error}</p>
                )}
                {step.targetFiles !== undefined && step.targetFiles.length > 0 && (
                  <div className="ml-8 flex flex-wrap gap-1">
                    {step.targetFiles.map((file) => (
                      <span key={file} className="rounded bg-neutral-800 px-1 text-[11px]">
                        {file}
                      </span>
                    ))}
                  </div>
                )}
              </li>
            ))}
          </ol>
        )}
        {draft && <StepEditor plan={item} />}
      </div>
      {(item.error !== undefined || draft || live) && (
        <footer className="mt-2 flex flex-col gap-2">
          {item.error !== undefined && (
            <div className="rounded border border-red-800 bg-red-950/50 px-2 py-1 text-xs text-red-200">
              {item.error}
            </div>
          )}
          <div className="flex gap-2">
            {draft && (
              <>
                {button("accept", "Accept plan")}
                {button("refresh", "Refresh status")}
                {button("reject", "Reject")}
              </>
            )}
            {live && (
              <>
                {button("refresh", "Refresh status")}
                {button("cancel", "Cancel plan")}
              </>
            )}
          </div>
        </footer>
      )}
    </section>
  );
}
