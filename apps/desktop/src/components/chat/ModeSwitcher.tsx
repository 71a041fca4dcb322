import { useEffect } from "react";

import { useChatModeAvailabilityInput } from "../../hooks/use-chat-mode-availability";
import {
  CHAT_MODE_OPTIONS,
  chatModeAvailability,
  fallbackMode,
  NEEDS_FOLDER_NOTE,
  switchMode,
} from "../../lib/chat/chat-modes";
import { selectActiveCustomMode, useCustomModesStore } from "../../stores/custom-modes-store";
import { useSessionStore } from "../../stores/session-store";
import { useUIStore } from "../../stores/ui-store";

function CustomModeChip() {
  const active = useCustomModesStore(selectActiveCustomMode);
  const openSettings = () => useUIStore.getState().setMainView("settings");
  if (active === null) {
    return (
      <button type="button" onClick={openSettings} className="text-xs text-neutral-500 hover:text-neutral-300">
        Custom modes…
      </button>
    );
  }
  return (
    <button
      type="button"
      onClick={openSettings}
      title="Manage in Settings → Custom Modes"
      className="flex items-center gap-1 rounded-full border border-neutral-700 px-2 py-0.5 text-xs text-neutral-300"
    >
      <span className="text-neutral-500">Custom</span>
      <span>{active.name}</span>
    </button>
  );
}

/** How the next message is routed: Chat, Agent, Plan or Cascade, as far as each can work now. */
export function ModeSwitcher() {
  const current = useSessionStore((s) => s.currentMode);
  const input = useChatModeAvailabilityInput();
  const modes = CHAT_MODE_OPTIONS.map((option) => ({ option, availability: chatModeAvailability(option, input) }));
  const fallback = fallbackMode(current, input);

  useEffect(() => {
    if (fallback !== null) useSessionStore.getState().setCurrentMode(fallback);
  }, [fallback]);

  const needsFolder = modes.some((m) => m.availability.needsFolder);
  const refusal = modes.some((m) => m.availability.refusedForModel) ? input.modelRefusal : null;

  return (
    <div className="flex flex-col gap-1">
      <div className="flex flex-wrap items-center gap-2">
        <div role="radiogroup" aria-label="AI mode" className="flex rounded-lg border border-neutral-800 p-0.5">
          {modes.map(({ option, availability }) => (
            <button
              key={option.value}
              type="button"
              role="radio"
              aria-checked={current === option.value}
              disabled={!availability.available}
              title={availability.tooltip}
              onClick={() => void switchMode(option.value)}
              className={`rounded-md px-2.5 py-1 text-xs disabled:cursor-not-allowed disabled:opacity-40 ${
                current === option.value ? "bg-surface-4 text-neutral-100" : "text-neutral-400 hover:text-neutral-200"
              }`}
            >
              {option.label}
            </button>
          ))}
        </div>
        <CustomModeChip />
        {needsFolder && <span className="text-xs text-neutral-500">{NEEDS_FOLDER_NOTE}</span>}
      </div>
      {refusal !== null && (
        <p role="note" className="text-xs text-amber-400">
          {refusal}
        </p>
      )}
    </div>
  );
}
