import { useState } from "react";

import { todoAgeLabel, todoRowPathLabel } from "../../lib/workspace/todo-items";
import type { TodoItem } from "../../stores/todo-store";

const CHIP = "rounded px-1.5 py-0.5 text-[10px] uppercase tracking-wide";
const BUTTON =
  "rounded border border-neutral-700 px-2 py-0.5 text-xs hover:bg-neutral-800 disabled:cursor-not-allowed disabled:opacity-50";

function riskTone(level: string): string {
  if (level === "high" || level === "critical") return "bg-red-950/60 text-red-300";
  if (level === "medium") return "bg-amber-950/60 text-amber-300";
  return "bg-neutral-800 text-neutral-300";
}

export interface TodoRowProps {
  item: TodoItem;
  fixing: boolean;
  gatewayConnected: boolean;
  onFix: (todoId: string) => void;
}

/** One finding, with its source line on demand and a fix request for the gateway's agent. */
export function TodoRow({ item, fixing, gatewayConnected, onFix }: TodoRowProps) {
  const [open, setOpen] = useState(false);
  const risk = item.riskLevel ?? "low";
  return (
    <li className="flex flex-col gap-2 rounded-md border border-neutral-800 px-3 py-2 text-sm">
      <div className="flex flex-wrap items-center gap-1">
        <span className={`${CHIP} bg-neutral-800 text-neutral-200`}>{item.type}</span>
        {item.priority !== undefined && (
          <span className={`${CHIP} bg-neutral-800 text-neutral-400`}>{item.priority}</span>
        )}
        {item.category !== undefined && (
          <span className={`${CHIP} bg-neutral-800 text-neutral-400`}>{item.category}</span>
        )}
        <span className={`${CHIP} ${riskTone(risk)}`}>
          {risk}
          {typeof item.riskScore === "number" && ` · ${item.riskScore}`}
        </span>
      </div>
      <div className="text-neutral-200">{item.text}</div>
      <div className="flex flex-wrap gap-2 text-xs text-neutral-500">
        <span className="font-mono">
          {todoRowPathLabel(item)}:{item.line}
        </span>
        <span>{item.freshness ?? "recent"}</span>
        {item.assignee && <span>@{item.assignee}</span>}
        {typeof item.ageDays === "number" && <span>{todoAgeLabel(item.ageDays)}</span>}
      </div>
      <div className="flex gap-2">
        <button type="button" className={BUTTON} onClick={() => setOpen(!open)}>
          {open ? "Hide context" : "Show context"}
        </button>
        <button
          type="button"
          className={BUTTON}
          disabled={fixing || !gatewayConnected}
          title={gatewayConnected ? undefined : "Gateway is disconnected"}
          onClick={() => onFix(item.id)}
        >
          {fixing ? "Fix running…" : "Request fix"}
        </button>
      </div>
      {open && (
        <div className="flex flex-wrap gap-2">
          <pre className="min-w-0 flex-1 overflow-auto rounded bg-black/40 p-2 text-xs whitespace-pre-wrap">
            {item.sourceLine || "(no source line)"}
          </pre>
          <div className="flex flex-col gap-1 rounded border border-neutral-800 p-2 text-xs text-neutral-400">
            <span>File: {item.fileUri}</span>
            {item.language && <span>Language: {item.language}</span>}
            {item.lastModifiedAt && <span>Updated: {new Date(item.lastModifiedAt).toLocaleString()}</span>}
          </div>
        </div>
      )}
    </li>
  );
}
