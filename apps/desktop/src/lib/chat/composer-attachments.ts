// Turning files into chat attachments: from the page (picker, clipboard, a drop inside the page)
// and from paths dropped on the window in the desktop shell. Each returns what to append and the
// one error text to show; the composer holds the attachments.
import type { ChatAttachment } from "../../types/session";
import { failureText } from "../app/error-text";
import {
  attachmentCountMessage,
  attachmentKey,
  attachmentSizeMessage,
  inferAttachmentMimeType,
  isImageAttachment,
  MAX_ATTACHMENT_BYTES,
  MAX_ATTACHMENT_COUNT,
} from "./attachments";

export interface AttachmentBatch {
  added: ChatAttachment[];
  error: string | null;
}

const DROP_FAILED = "Dropped files could not be attached.";

const keyOf = (a: Pick<ChatAttachment, "name" | "size" | "type">) => attachmentKey(a.name, a.size, a.type);

/** What a page file is, as far as attaching it goes. */
export interface PageFile {
  name: string;
  size: number;
  type: string;
}

/**
 * Attaches page files after those held: repeats of held files are dropped, the count is capped
 * at the free slots and files over the size limit are named. If one accepted file cannot be read,
 * nothing of the batch is attached and no error is shown.
 */
export async function processFiles<F extends PageFile>(
  held: readonly ChatAttachment[],
  files: readonly F[],
  readAsDataUrl: (file: F) => Promise<string>,
): Promise<AttachmentBatch> {
  const typeOf = (file: F) => file.type || inferAttachmentMimeType(file.name);
  const heldKeys = new Set(held.map(keyOf));
  const remaining = files.filter((file) => !heldKeys.has(attachmentKey(file.name, file.size, typeOf(file))));
  if (remaining.length === 0) return { added: [], error: null };
  const free = MAX_ATTACHMENT_COUNT - held.length;
  if (free <= 0) return { added: [], error: attachmentCountMessage() };

  const accepted = remaining.slice(0, free);
  const oversized = remaining.filter((file) => file.size > MAX_ATTACHMENT_BYTES).map((file) => file.name);
  const toRead = accepted.filter((file) => file.size <= MAX_ATTACHMENT_BYTES);
  let error: string | null = remaining.length > free ? attachmentCountMessage() : null;
  if (oversized.length > 0) error = attachmentSizeMessage(oversized);

  let urls: string[];
  try {
    urls = await Promise.all(toRead.map(readAsDataUrl));
  } catch {
    return { added: [], error: null };
  }
  const added = toRead.map((file, index): ChatAttachment => {
    const url = urls[index] ?? "";
    const type = typeOf(file);
    const attachment: ChatAttachment = {
      id: crypto.randomUUID(),
      name: file.name,
      type,
      size: file.size,
      content: url.slice(url.indexOf(",") + 1),
    };
    if (isImageAttachment(type)) attachment.preview = url;
    return attachment;
  });
  return { added, error };
}

export interface DroppedFile {
  name: string;
  size: number;
  /** Standard Base64. */
  content: string;
}

/**
 * Attaches files dropped on the window by path, in order, up to the free slots. A path that
 * cannot be read is skipped and its error kept; the first error is the one shown.
 */
export async function processDroppedPaths(
  held: readonly ChatAttachment[],
  paths: readonly string[],
  readDropped: (path: string) => Promise<DroppedFile>,
): Promise<AttachmentBatch> {
  const free = MAX_ATTACHMENT_COUNT - held.length;
  if (free <= 0) return { added: [], error: attachmentCountMessage() };
  const keys = new Set(held.map(keyOf));
  const added: ChatAttachment[] = [];
  const errors: string[] = [];
  for (const path of paths.slice(0, free)) {
    try {
      const file = await readDropped(path);
      const type = inferAttachmentMimeType(file.name);
      const key = attachmentKey(file.name, file.size, type);
      if (keys.has(key)) continue;
      keys.add(key);
      const attachment: ChatAttachment = {
        id: crypto.randomUUID(),
        name: file.name,
        type,
        size: file.size,
        content: file.content,
      };
      if (isImageAttachment(type)) attachment.preview = `data:${type};base64,${file.content}`;
      added.push(attachment);
    } catch (error) {
      errors.push(failureText(error, DROP_FAILED));
    }
  }
  if (paths.length > free) errors.push(attachmentCountMessage());
  return { added, error: errors[0] ?? null };
}

export interface AppendedAttachments {
  attachments: ChatAttachment[];
  /** Files of the batch were left out because the list was full. */
  cut: boolean;
}

/**
 * Appends a batch to the attachments held now. A batch is checked against the list of the moment
 * it started, and another batch may have landed while it was being read: its repeats of what is
 * held now are dropped again, and it takes only the slots still free.
 */
export function appendAttachments(
  held: readonly ChatAttachment[],
  added: readonly ChatAttachment[],
): AppendedAttachments {
  const keys = new Set(held.map(keyOf));
  const fresh = added.filter((attachment) => {
    const key = keyOf(attachment);
    if (keys.has(key)) return false;
    keys.add(key);
    return true;
  });
  const free = Math.max(0, MAX_ATTACHMENT_COUNT - held.length);
  return { attachments: [...held, ...fresh.slice(0, free)], cut: fresh.length > free };
}
