import { useShallow } from "zustand/react/shallow";

import { byokToolWarning } from "../../lib/chat/byok-tool-warning";
import { useByokStore } from "../../stores/byok-store";

/** Shown while requests go to a bring-your-own-key model that cannot call tools. */
export function ByokToolWarning() {
  const input = useByokStore(
    useShallow((s) => {
      const config = s.activeProvider === null ? undefined : s.configs[s.activeProvider];
      return {
        usageMode: s.usageMode,
        activeProvider: s.activeProvider,
        hasKey: config?.hasKey === true,
        model: config?.model,
      };
    }),
  );
  const warning = byokToolWarning(input);
  if (warning === null) return null;
  return (
    <div
      role="status"
      aria-label="BYOK tool capability warning"
      className="rounded-md border border-amber-700/60 bg-amber-950/40 px-3 py-2 text-xs text-amber-200"
    >
      <strong>
        {warning.provider}/{warning.model} does not support tool calling.
      </strong>{" "}
      File edits, terminal, and search will fail. Switch to a tool-capable model
      {warning.suggestedModel !== undefined && (
        <>
          {" "}
          — suggestion: <code>{warning.suggestedModel}</code>
        </>
      )}{" "}
      in Settings → AI Models → BYOK.
    </div>
  );
}
