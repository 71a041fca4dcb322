import { useState, type KeyboardEvent, type MouseEvent } from "react";

import { useRuntimeActions } from "../../hooks/use-runtime-actions";
import type { CascadeFlowItem, CascadeStep } from "../../stores/timeline-store";

const firstUnderscoreAsSpace = (text: string) => text.replace("_", " ");
const BUTTON = "rounded border border-neutral-700 px-2 py-0.5 text-xs disabled:opacity-50";

function flowTone(status: CascadeFlowItem["status"]): string {
  if (status === "completed") return "border-green-700 text-green-300";
  if (status === "failed" || status === "cancelled") return "border-red-700 text-red-300";
  if (status === "awaiting_recovery" || status === "paused") return "border-amber-700 text-amber-300";
  if (status === "running") return "border-sky-700 text-sky-300";
  return "border-neutral-700 text-neutral-300";
}

function stepDot(status: CascadeStep["status"]): string {
  switch (status) {
    case "completed":
      return "bg-green-500";
    case "running":
      return "bg-sky-500 animate-pulse";
    case "failed":
    case "rejected":
      return "bg-red-500";
    case "waiting_approval":
      return "bg-amber-500";
    case "skipped":
      return "bg-neutral-500";
    default:
      return "bg-neutral-700";
  }
}

type StepAction = "approve" | "reject" | "retry" | "skip" | "abort";
const STEP_LABELS: Record<StepAction, [string, string]> = {
  approve: ["Approve step", "Approving…"],
  reject: ["Reject", "Rejecting…"],
  retry: ["Retry", "Retrying…"],
  skip: ["Skip step", "Skipping…"],
  abort: ["Abort flow", "Aborting…"],
};

const LIVE = new Set<CascadeFlowItem["status"]>(["planning", "running", "paused", "awaiting_recovery"]);

/** A cascade flow with its steps, the decisions each step waits for, and the flow's own buttons. */
export function CascadeFlowCard({ item }: { item: CascadeFlowItem }) {
  const actions = useRuntimeActions();
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [pending, setPending] = useState<Record<string, StepAction>>({});
  const selected = item.steps.some((step) => step.id === selectedId) ? selectedId : null;

  const runStep = (step: CascadeStep, action: StepAction) => (event: MouseEvent) => {
    event.stopPropagation();
    setPending((p) => ({ ...p, [step.id]: action }));
    const call =
      action === "approve"
        ? actions.approveCascadeStep(item.flowId, step.id)
        : action === "reject"
          ? actions.rejectCascadeStep(item.flowId, step.id)
          : actions.recoverCascadeStep(item.flowId, step.id, action);
    call
      .catch(() => {})
      .finally(() =>
        setPending((p) => {
          const { [step.id]: _done, ...rest } = p;
          return rest;
        }),
      );
  };
  const stepButton = (step: CascadeStep, action: StepAction) => (
    <button
      key={action}
      type="button"
      className={BUTTON}
      disabled={pending[step.id] !== undefined}
      onClick={runStep(step, action)}
    >
      {STEP_LABELS[action][pending[step.id] === action ? 1 : 0]}
    </button>
  );
  const onKey = (stepId: string) => (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      setSelectedId(stepId);
    }
  };
  const tone = flowTone(item.status);
  return (
    <section
      aria-label="Cascade flow"
      className={`max-w-[90%] rounded-lg border bg-neutral-950 px-3 py-2 text-sm ${tone}`}
    >
      <header className="flex items-center gap-2">
        <span className="text-xs font-semibold uppercase">Cascade flow</span>
        <span className="flex-1 truncate text-neutral-100">{item.title ?? "(untitled flow)"}</span>
        {selected !== null && <span className="rounded bg-neutral-800 px-1.5 text-[11px]">1 selected</span>}
        <span className={`rounded border px-1.5 text-[11px] ${tone}`}>{firstUnderscoreAsSpace(item.status)}</span>
      </header>
      {item.description !== undefined && <p className="text-xs text-neutral-400">{item.description}</p>}
      {item.steps.length === 0 ? (
        <p className="mt-2 text-xs text-neutral-500">(no steps yet)</p>
      ) : (
        <ol role="listbox" aria-label="Cascade steps" className="mt-2 flex flex-col gap-1 text-neutral-200">
          {item.steps.map((step, index) => (
            <li
              key={step.id}
              role="option"
              aria-selected={selected === step.id}
              tabIndex={0}
              onClick={() => setSelectedId(step.id)}
              onKeyDown={onKey(step.id)}
              className="flex flex-wrap items-center gap-2"
            >
              <span className="text-xs text-neutral-500">{index + 1}.</span>
              <span className={`h-2 w-2 shrink-0 rounded-full ${stepDot(step.status)}`} />
              <span>{step.name !== "" ? step.name : "(unnamed step)"}</span>
              {selected === step.id && <span className="rounded bg-neutral-800 px-1 text-[11px]">Selected</span>}
              {step.tool !== undefined && <span className="rounded bg-neutral-800 px-1 text-[11px]">{step.tool}</span>}
              {step.status === "waiting_approval" && <span className="text-xs text-amber-300">needs approval</span>}
              {step.status === "failed" && step.error !== undefined && (
                <span className="text-xs text-red-300"> — {step.error}</span>
              )}
              {step.status === "waiting_approval" && [stepButton(step, "approve"), stepButton(step, "reject")]}
              {step.status === "failed" &&
                item.status === "awaiting_recovery" && [
                  stepButton(step, "retry"),
                  stepButton(step, "skip"),
                  stepButton(step, "abort"),
                ]}
            </li>
          ))}
        </ol>
      )}
      {LIVE.has(item.status) && (
        <footer className="mt-2 flex gap-2">
          <button
            type="button"
            className={BUTTON}
            onClick={() => void actions.getCascadeStatus(item.flowId).catch(() => {})}
          >
            Refresh status
          </button>
          <button
            type="button"
            className={BUTTON}
            onClick={() => void actions.cancelCascadeFlow(item.flowId).catch(() => {})}
          >
            Cancel flow
          </button>
        </footer>
      )}
    </section>
  );
}
