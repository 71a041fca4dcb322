// Attachments as the chat shows them: the file's description and a preview, without its content.
import type { RenderableAttachment } from "../../stores/timeline-store";
import { isJsonObject, isText, readNumber } from "../gateway/gateway-message";

/** The entries of an outside list that are objects with text id, name and type. */
export function normalizeRenderableAttachments(value: unknown): RenderableAttachment[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) => {
    if (!isJsonObject(entry) || !isText(entry.id) || !isText(entry.name) || !isText(entry.type)) return [];
    const attachment: RenderableAttachment = {
      id: entry.id,
      name: entry.name,
      type: entry.type,
      size: readNumber(entry.size) ?? 0,
    };
    for (const key of ["preview", "contentRef", "contentUrl", "url"] as const) {
      const field = entry[key];
      if (isText(field)) attachment[key] = field;
    }
    return [attachment];
  });
}
