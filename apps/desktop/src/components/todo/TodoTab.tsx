import { useMemo } from "react";
import { useShallow } from "zustand/react/shallow";

import { handleCancelFix, handleFix, handleScan } from "../../lib/workspace/todo-actions";
import { categoryChips, sortTodoItems, todoEmptyState } from "../../lib/workspace/todo-items";
import { useConnectionStore } from "../../stores/connection-store";
import { useTodoStore } from "../../stores/todo-store";
import { TodoRow } from "./TodoRow";

const BUTTON =
  "rounded border border-neutral-700 px-3 py-1 text-xs hover:bg-neutral-800 disabled:cursor-not-allowed disabled:opacity-50";
const PILL = "rounded-full border px-2 py-0.5 text-xs";
const NEUTRAL = "border-neutral-800 text-neutral-300";
const WARNING = "border-amber-900/60 text-amber-300";
const ERROR = "border-red-900/60 text-red-300";

function Pill({ label, value, tone = NEUTRAL }: { label: string; value: string | number; tone?: string }) {
  return (
    <span className={`${PILL} ${tone}`}>
      {label}: {value}
    </span>
  );
}

/** The workspace's code-debt snapshot: the local scan, the gateway's findings and fix requests. */
export function TodoTab() {
  const { items, summary, categories, scanning, syncing, error, activeFixConversationId, fixingTodoIds } = useTodoStore(
    useShallow((s) => ({
      items: s.items,
      summary: s.summary,
      categories: s.categories,
      scanning: s.scanning,
      syncing: s.syncing,
      error: s.error,
      activeFixConversationId: s.activeFixConversationId,
      fixingTodoIds: s.fixingTodoIds,
    })),
  );
  const status = useConnectionStore((s) => s.status);
  const runtimeState = useConnectionStore((s) => s.runtimeState);
  const sorted = useMemo(() => sortTodoItems(items), [items]);
  const chips = useMemo(() => categoryChips(categories), [categories]);
  const gatewayConnected = status === "connected";
  const empty = todoEmptyState({ scanning, syncing, summary });

  return (
    <div className="flex h-full flex-col gap-4 overflow-auto p-6">
      <header className="kv-frame-badges-clear flex flex-wrap items-start justify-between gap-4">
        <div className="flex max-w-2xl flex-col gap-1">
          <span className="kv-section-label">Todos</span>
          <h1 className="text-lg font-semibold text-neutral-100">Code debt snapshot</h1>
          <p className="text-sm text-neutral-400">
            TODO / FIXME / HACK / NOTE comments scanned across this workspace. Sync, score risk, and hand off fix
            requests to the same agent surface.
          </p>
        </div>
        <div className="flex gap-2">
          {activeFixConversationId !== null && (
            <button type="button" className={BUTTON} onClick={() => void handleCancelFix()}>
              Cancel active fix
            </button>
          )}
          <button type="button" className={BUTTON} disabled={scanning || syncing} onClick={() => void handleScan()}>
            {scanning ? "Scanning…" : syncing ? "Syncing…" : "Scan workspace"}
          </button>
        </div>
      </header>

      <div className="flex flex-wrap gap-2">
        <Pill label="Items" value={summary?.total ?? items.length} />
        <Pill label="Scanned" value={summary?.scannedFiles ?? 0} />
        <Pill label="Matched" value={summary?.matchedFiles ?? 0} />
        <Pill label="High risk" value={summary?.highRiskCount ?? 0} tone={WARNING} />
        <Pill label="Stale" value={summary?.staleCount ?? 0} />
        <Pill
          label="Gateway"
          value={gatewayConnected ? "connected" : status}
          tone={gatewayConnected ? NEUTRAL : ERROR}
        />
        <Pill label="Runtime" value={runtimeState} />
        {summary?.lastScanAt && (
          <span className={`${PILL} ${NEUTRAL}`}>Last scan {new Date(summary.lastScanAt).toLocaleString()}</span>
        )}
      </div>

      {chips.length > 0 && (
        <div className="flex flex-wrap gap-2">
          {chips.map((chip) => (
            <span key={chip.name} className={`${PILL} ${NEUTRAL}`}>
              {chip.name}: {chip.count}
            </span>
          ))}
        </div>
      )}
      {error !== null && (
        <p role="alert" className="rounded border border-red-900/60 bg-red-950/30 px-3 py-2 text-sm text-red-300">
          {error}
        </p>
      )}

      {sorted.length === 0 ? (
        <div className="rounded-md border border-dashed border-neutral-800 px-4 py-8 text-center">
          <div className="text-sm font-medium text-neutral-200">{empty.title}</div>
          <div className="mt-1 text-xs text-neutral-500">{empty.detail}</div>
        </div>
      ) : (
        <ul aria-label="TODO items" className="flex flex-col gap-2">
          {sorted.map((item) => (
            <TodoRow
              key={item.id}
              item={item}
              fixing={fixingTodoIds.includes(item.id)}
              gatewayConnected={gatewayConnected}
              onFix={(todoId) => void handleFix(todoId)}
            />
          ))}
        </ul>
      )}
    </div>
  );
}
