import { cancelCommandRun, commandRunView, type StatusTone } from "../../lib/tools/command-run";
import type { CommandRun } from "../../stores/command-store";

const STATUS_CLASSES: Record<StatusTone, string> = {
  green: "text-emerald-400",
  amber: "text-amber-400",
  red: "text-red-400",
};

export function CommandRunRow({ run }: { run: CommandRun }) {
  const view = commandRunView(run);
  return (
    <li className="flex flex-col gap-1 rounded-md border border-neutral-800 px-3 py-2 text-sm">
      <div className="flex items-start gap-2">
        <span className={`kv-dot kv-dot--${view.dot} mt-1.5`} aria-hidden="true" />
        <div className="min-w-0 flex-1">
          <div className="truncate font-mono">{view.title}</div>
          <div className="text-xs text-neutral-400">{view.where}</div>
        </div>
        <span className={`text-xs ${STATUS_CLASSES[view.statusTone]}`}>{view.status}</span>
        {view.cancellable && (
          <button
            type="button"
            className="rounded border border-neutral-700 px-2 text-xs hover:bg-neutral-800"
            onClick={() => cancelCommandRun(run.requestId)}
          >
            Cancel
          </button>
        )}
      </div>
      {view.output !== null && (
        <pre className="max-h-48 overflow-auto rounded bg-black/40 p-2 text-xs whitespace-pre-wrap">{view.output}</pre>
      )}
    </li>
  );
}
