// Chat attachments: their limits, their MIME types, how they are shown, and the forms the
// timeline keeps (the file's description and a preview, without its content).
import type { RenderableAttachment } from "../../stores/timeline-store";
import type { ChatAttachment } from "../../types/session";
import { isJsonObject, isText, readNumber } from "../gateway/gateway-message";

export const MAX_ATTACHMENT_COUNT = 10;
export const MAX_ATTACHMENT_BYTES = 10_485_760;

const MIB = 1_048_576;
const KIB = 1_024;
const FALLBACK_MIME_TYPE = "application/octet-stream";

const MIME_BY_EXTENSION: Readonly<Record<string, string>> = {
  bmp: "image/bmp",
  gif: "image/gif",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  png: "image/png",
  svg: "image/svg+xml",
  webp: "image/webp",
  pdf: "application/pdf",
  json: "application/json",
  xml: "application/xml",
  c: "text/x-csrc",
  cpp: "text/x-c++src",
  h: "text/x-chdr",
  css: "text/css",
  csv: "text/csv",
  dart: "text/x-dart",
  go: "text/x-go",
  html: "text/html",
  htm: "text/html",
  java: "text/x-java",
  js: "text/javascript",
  kt: "text/x-kotlin",
  log: "text/plain",
  txt: "text/plain",
  md: "text/markdown",
  py: "text/x-python",
  rs: "text/x-rustsrc",
  sh: "text/x-shellscript",
  sql: "text/x-sql",
  swift: "text/x-swift",
  ts: "text/typescript",
  tsx: "text/typescript",
  yaml: "text/yaml",
  yml: "text/yaml",
};

/** The type for a file name by its extension (a name without "." is looked up whole). */
export function inferAttachmentMimeType(name: string, fallback: string = FALLBACK_MIME_TYPE): string {
  const dot = name.lastIndexOf(".");
  const extension = (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
  return Object.hasOwn(MIME_BY_EXTENSION, extension) ? (MIME_BY_EXTENSION[extension] ?? fallback) : fallback;
}

export const isImageAttachment = (type: string): boolean => type.startsWith("image/");

type PreviewSource = Pick<ChatAttachment, "type" | "preview" | "contentUrl" | "url"> & { content?: string };

/** What to show as the attachment's thumbnail, or undefined when there is nothing to show. */
export function toAttachmentPreview(attachment: PreviewSource): string | undefined {
  if (attachment.preview) return attachment.preview;
  if (attachment.contentUrl) return attachment.contentUrl;
  if (attachment.url) return attachment.url;
  if (isImageAttachment(attachment.type) && attachment.content) {
    return `data:${attachment.type};base64,${attachment.content}`;
  }
  return undefined;
}

/** The attachment as the timeline keeps it: without its content, with its preview filled in. */
export function toRenderableAttachment(attachment: ChatAttachment): RenderableAttachment {
  const { content: _content, ...rest } = attachment;
  const renderable: RenderableAttachment = { ...rest };
  const preview = toAttachmentPreview(attachment);
  if (preview === undefined) delete renderable.preview;
  else renderable.preview = preview;
  return renderable;
}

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

export function formatAttachmentSize(bytes: number): string {
  if (bytes >= MIB) return `${(bytes / MIB).toFixed(1)} MB`;
  if (bytes >= KIB) return `${Math.round(bytes / KIB)} KB`;
  return `${bytes} B`;
}

/** The text sent for attachments without a message of their own; empty for none. */
export function buildAttachmentPrompt(attachments: readonly Pick<ChatAttachment, "name">[]): string {
  if (attachments.length === 0) return "";
  if (attachments.length === 1) return `Please review the attached file: ${attachments[0]?.name ?? ""}`;
  return `Please review the attached files: ${attachments.map((a) => a.name).join(", ")}`;
}

export const attachmentCountMessage = (): string => `You can attach up to ${MAX_ATTACHMENT_COUNT} files.`;

export const attachmentSizeMessage = (names: readonly string[]): string =>
  `${names.join(", ")} exceeded the ${Math.round(MAX_ATTACHMENT_BYTES / MIB)} MB limit.`;

/** Two attachments are the same file when name, size and type agree. */
export const attachmentKey = (name: string, size: number, type: string): string => `${name}:${size}:${type}`;
