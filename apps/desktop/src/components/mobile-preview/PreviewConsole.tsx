import { useLayoutEffect, useRef } from "react";

import type { MobilePreviewLogLine } from "../../stores/mobile-preview-store";

export interface PreviewConsoleProps {
  open: boolean;
  lines: MobilePreviewLogLine[];
  onClear: () => void;
}

// Within this distance of the bottom the console keeps following new lines.
const FOLLOW_SLACK_PX = 32;

/** The dev server's recent output, following the tail unless the user scrolled up. */
export function PreviewConsole({ open, lines, onClear }: PreviewConsoleProps) {
  const list = useRef<HTMLDivElement>(null);
  const following = useRef(true);

  useLayoutEffect(() => {
    const element = list.current;
    if (element !== null && following.current) element.scrollTop = element.scrollHeight;
  }, [lines, open]);

  if (!open) return null;
  const stderr = lines.filter((line) => line.stream === "stderr").length;
  const onScroll = () => {
    const element = list.current;
    if (element === null) return;
    following.current = element.scrollHeight - element.scrollTop - element.clientHeight < FOLLOW_SLACK_PX;
  };
  return (
    <div className="flex h-40 shrink-0 flex-col border-t border-white/10 bg-neutral-950 text-[11px]">
      <div className="flex items-center justify-between px-2 py-1 text-neutral-400">
        <span>{`stdout ${lines.length - stderr} · stderr ${stderr}`}</span>
        <button type="button" aria-label="Clear console" className="rounded px-1 hover:bg-white/10" onClick={onClear}>
          clear
        </button>
      </div>
      <div ref={list} onScroll={onScroll} className="min-h-0 flex-1 overflow-y-auto px-2 pb-1 font-mono">
        {lines.length === 0 ? (
          <p className="text-neutral-500">No console output yet. Logs appear here as Metro runs.</p>
        ) : (
          lines.map((line, i) => (
            <div
              key={i}
              className={`whitespace-pre-wrap break-words ${line.stream === "stderr" ? "text-red-400" : "text-neutral-300"}`}
            >
              {line.line}
            </div>
          ))
        )}
      </div>
    </div>
  );
}
