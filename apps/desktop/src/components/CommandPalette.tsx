import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";

import { buildDefaultCommands, filterPaletteCommands, type PaletteCommand } from "../lib/app/command-palette";
import { useUIStore } from "../stores/ui-store";

function PalettePanel({ onClose }: { onClose: () => void }) {
  // Built once per opening; the panel unmounts when the palette closes, which also resets the
  // query and the highlight.
  const [commands] = useState<PaletteCommand[]>(buildDefaultCommands);
  const [query, setQuery] = useState("");
  const [highlight, setHighlight] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const matches = useMemo(() => filterPaletteCommands(commands, query), [commands, query]);

  useEffect(() => input.current?.focus(), []);

  const run = (command: PaletteCommand) => {
    command.run();
    onClose();
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
      return;
    }
    if (matches.length === 0) return;
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setHighlight((h) => (h + 1) % matches.length);
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setHighlight((h) => (h - 1 + matches.length) % matches.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      const chosen = matches[highlight];
      if (chosen !== undefined) run(chosen);
    }
  };

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label="Command palette"
      className="fixed inset-0 z-50 flex justify-center bg-black/50 pt-24"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
      onKeyDown={onKeyDown}
    >
      <div className="h-fit w-full max-w-lg overflow-hidden rounded-xl border border-neutral-800 bg-surface-2 shadow-2xl">
        <input
          ref={input}
          value={query}
          onChange={(event) => {
            setQuery(event.target.value);
            setHighlight(0);
          }}
          placeholder="Run a command..."
          aria-label="Run a command..."
          className="w-full border-b border-neutral-800 bg-transparent px-4 py-3 text-sm text-neutral-100 outline-none"
        />
        {matches.length === 0 ? (
          <div className="px-4 py-3 text-sm text-neutral-500">No matches.</div>
        ) : (
          <ul role="listbox" aria-label="Commands" className="max-h-80 overflow-y-auto py-1">
            {matches.map((command, index) => (
              <li
                key={command.id}
                role="option"
                aria-selected={index === highlight}
                // A press runs the entry without taking the focus from the text field.
                onMouseDown={(event) => {
                  event.preventDefault();
                  run(command);
                }}
                className={`cursor-pointer px-4 py-2 ${index === highlight ? "bg-surface-4" : ""}`}
              >
                <div className="text-sm text-neutral-100">{command.label}</div>
                <div className="text-xs text-neutral-500">{command.hint}</div>
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}

/** The command palette, shown while the UI store's palette flag is set. */
export function CommandPalette() {
  const open = useUIStore((s) => s.commandPaletteOpen);
  const close = useUIStore((s) => s.closeCommandPalette);
  return open ? <PalettePanel onClose={close} /> : null;
}
