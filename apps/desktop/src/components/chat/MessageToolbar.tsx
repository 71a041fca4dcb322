import { useLingui } from "@lingui/react/macro";

import { useCopiedFlag } from "../../hooks/use-copied-flag";
import { CheckIcon } from "../icons";

/** Copy (and for user messages Edit), shown while the pointer is over the message or focus is inside it. */
export function MessageToolbar({ text, onEdit, align }: { text: string; onEdit?: () => void; align: "start" | "end" }) {
  const { t } = useLingui();
  const { copied, copy } = useCopiedFlag();
  return (
    <div
      role="group"
      aria-label={t`Message actions`}
      className={`flex gap-1 text-xs text-neutral-500 opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100 ${
        align === "end" ? "justify-end" : "justify-start"
      }`}
    >
      <button
        type="button"
        aria-label={copied ? t`Copied` : t`Copy message`}
        onClick={() => copy(text)}
        className="flex items-center gap-1 rounded px-1.5 py-0.5 hover:bg-surface-3 hover:text-neutral-200"
      >
        {copied && <CheckIcon className="size-3" />}
        {copied ? t`Copied` : t`Copy`}
      </button>
      {onEdit !== undefined && (
        <button
          type="button"
          aria-label={t`Edit message`}
          onClick={onEdit}
          className="rounded px-1.5 py-0.5 hover:bg-surface-3 hover:text-neutral-200"
        >
          {t`Edit`}
        </button>
      )}
    </div>
  );
}
