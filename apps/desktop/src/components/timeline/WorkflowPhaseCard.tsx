import { useState, type ReactNode } from "react";

import { useSendMessage } from "../../hooks/use-send-message";
import { parseBrainstormChoices, type BrainstormChoice } from "../../lib/chat/brainstorm-choices";
import type { WorkflowPhaseItem } from "../../stores/timeline-store";
import { MarkdownRenderer } from "../MarkdownRenderer";

function WorkflowFrame({ label, tint, children }: { label: string; tint: string; children: ReactNode }) {
  return (
    <section aria-label={label} className={`max-w-[85%] rounded-lg border px-3 py-2 text-sm ${tint}`}>
      <div className="mb-1 text-[10px] font-semibold tracking-wide uppercase opacity-80">{label}</div>
      {children}
    </section>
  );
}

const AMBER = "border-amber-700/50 bg-amber-950/30 text-amber-50";

function BrainstormQuestion({ content }: { content: string }) {
  const send = useSendMessage();
  const { prompt, choices } = parseBrainstormChoices(content);
  const [sending, setSending] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  if (choices.length === 0) return <MarkdownRenderer>{content}</MarkdownRenderer>;

  const choose = (choice: BrainstormChoice) => {
    setSending(choice.key);
    send(choice.answer).then(
      () => {
        setSending(null);
        setSelected(choice.key);
      },
      () => setSending(null),
    );
  };
  const locked = sending !== null || selected !== null;
  return (
    <>
      <MarkdownRenderer>{prompt === "" ? content : prompt}</MarkdownRenderer>
      <div role="radiogroup" className="mt-2 flex flex-col gap-1">
        {choices.map((choice) => (
          <button
            key={choice.key}
            type="button"
            role="radio"
            aria-checked={selected === choice.key}
            disabled={locked}
            onClick={() => choose(choice)}
            className="flex items-center gap-2 rounded border border-amber-800/60 px-2 py-1 text-left disabled:opacity-60"
          >
            <span className="flex h-5 w-5 items-center justify-center rounded-full border text-xs">{choice.key}</span>
            <span>{choice.label}</span>
            {sending === choice.key && <span className="ml-auto text-xs">Sending...</span>}
          </button>
        ))}
      </div>
    </>
  );
}

function checkDot(status: string): string {
  const lower = status.toLowerCase();
  if (lower === "pass") return "bg-green-500";
  if (lower === "fail") return "bg-red-500";
  return "bg-neutral-500";
}

/** A brainstorm question or approach, a verification result or a test-driven-development phase. */
export function WorkflowPhaseCard({ item }: { item: WorkflowPhaseItem }) {
  switch (item.phase) {
    case "brainstorm.question":
      return (
        <WorkflowFrame label="Brainstorm · question" tint={AMBER}>
          <BrainstormQuestion content={item.content} />
        </WorkflowFrame>
      );
    case "brainstorm.approach":
      return (
        <WorkflowFrame label="Brainstorm · approach" tint={AMBER}>
          <MarkdownRenderer>{item.content}</MarkdownRenderer>
        </WorkflowFrame>
      );
    case "verification":
      return (
        <WorkflowFrame label="Verification" tint="border-sky-700/50 bg-sky-950/30 text-sky-50">
          <ul className="flex flex-col gap-0.5">
            {item.checks.map((check, index) => (
              <li key={index} className="flex items-center gap-2">
                <span className={`h-2 w-2 rounded-full ${checkDot(check.status)}`} />
                <span>
                  {check.name} · {check.status}
                  {check.detail !== "" && ` — ${check.detail}`}
                </span>
              </li>
            ))}
          </ul>
        </WorkflowFrame>
      );
    case "tdd":
      return (
        <WorkflowFrame
          label={`TDD · ${item.tddPhase.toUpperCase()}`}
          tint="border-purple-700/50 bg-purple-950/30 text-purple-50"
        >
          <p className="whitespace-pre-wrap">{item.detail !== "" ? item.detail : "(no detail)"}</p>
        </WorkflowFrame>
      );
    default:
      return null;
  }
}
