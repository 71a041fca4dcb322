import { useLingui } from "@lingui/react/macro";

import { formatAttachmentSize, isImageAttachment } from "../../lib/chat/attachments";
import { isSafeImageSource } from "../../lib/chat/safe-urls";
import type { RenderableAttachment } from "../../stores/timeline-store";

function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? name : name.slice(dot + 1);
}

/** The attachments of a user message, above its text: image previews, else a file tag. */
export function AttachmentTray({ attachments }: { attachments: readonly RenderableAttachment[] }) {
  const { t } = useLingui();
  return (
    <ul className="mb-2 flex flex-col gap-2">
      {attachments.map((attachment) => (
        <li key={attachment.id} className="overflow-hidden rounded-md border border-neutral-800 bg-surface-2">
          {attachment.preview !== undefined && isSafeImageSource(attachment.preview) ? (
            <figure>
              <img src={attachment.preview} alt={attachment.name} className="max-h-[18rem] w-full object-cover" />
              <figcaption className="flex justify-between gap-2 px-2 py-1 text-xs text-neutral-400">
                <span className="truncate">{attachment.name}</span>
                <span>{formatAttachmentSize(attachment.size)}</span>
              </figcaption>
            </figure>
          ) : (
            <div className="flex items-center gap-2 p-2">
              <span className="flex size-10 shrink-0 items-center justify-center truncate rounded bg-surface-4 px-1 text-[10px] font-medium text-neutral-300 uppercase">
                {extensionOf(attachment.name)}
              </span>
              <span className="min-w-0 text-xs">
                <span className="block truncate text-neutral-200">{attachment.name}</span>
                <span className="block text-neutral-500">
                  {isImageAttachment(attachment.type) ? t`Image` : attachment.type} ·{" "}
                  {formatAttachmentSize(attachment.size)}
                </span>
              </span>
            </div>
          )}
        </li>
      ))}
    </ul>
  );
}
