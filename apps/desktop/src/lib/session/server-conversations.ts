// The user's desktop conversations as the gateway lists them, turned into the session store's
// conversation records. The reply is outside data: each field is read only in its expected shape.
import type { ChatAttachment, ChatMessage, ConversationRecord } from "../../types/session";
import { normalizeRenderableAttachments, toAttachmentPreview } from "../chat/attachments";
import { isJsonObject, isText, readNumber, readText, type JsonObject } from "../gateway/gateway-message";

const UNTITLED = "Desktop conversation";
const TITLE_CHARS = 80;

function parseTime(value: unknown): number | null {
  if (!isText(value)) return null;
  const ms = Date.parse(value);
  return Number.isFinite(ms) ? ms : null;
}

/** The renderable entries joined again with the content and references of their raw entries. */
function readAttachments(value: unknown): ChatAttachment[] {
  const raw = Array.isArray(value) ? value.filter(isJsonObject) : [];
  return normalizeRenderableAttachments(value).map((entry) => {
    const source = raw.find((r) => r.id === entry.id) ?? {};
    const attachment: ChatAttachment = { ...entry, content: readText(source.content) ?? "" };
    for (const key of ["contentRef", "contentUrl", "url"] as const) {
      const field = readText(source[key]);
      if (field !== null) attachment[key] = field;
    }
    const preview = toAttachmentPreview(attachment);
    if (preview !== undefined) attachment.preview = preview;
    return attachment;
  });
}

function readMessages(conversationId: string, value: unknown, now: number): ChatMessage[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry: unknown, index): ChatMessage[] => {
    if (!isJsonObject(entry) || (entry.role !== "user" && entry.role !== "assistant")) return [];
    const message: ChatMessage = {
      id: readText(entry.messageId) ?? readText(entry.id) ?? `${conversationId}:${index}`,
      role: entry.role,
      content: isText(entry.content) ? entry.content : "",
      // Without a usable time a message keeps its place in the reply.
      ts: parseTime(entry.timestamp) ?? now + index,
      origin: "desktop",
    };
    const model = readText(entry.model);
    if (model !== null) message.model = model;
    const attachments = readAttachments(entry.attachments);
    if (attachments.length > 0) message.attachments = attachments;
    return [message];
  });
}

function readConversation(value: JsonObject, now: number): ConversationRecord | null {
  const surface = readText(value.ownerSurface);
  if (surface !== null && surface.toLowerCase() !== "desktop") return null;
  const id = readText(value.conversationId) ?? readText(value.id);
  if (id === null) return null;
  const messages = readMessages(id, value.messages, now);
  const first = messages[0];
  const last = messages[messages.length - 1];
  const createdAt = parseTime(value.createdAt) ?? first?.ts ?? now;
  const firstUser = messages.find((m) => m.role === "user" && m.content !== "");
  return {
    id,
    title: readText(value.title) ?? firstUser?.content.slice(0, TITLE_CHARS) ?? UNTITLED,
    createdAt,
    updatedAt: parseTime(value.lastMessageAt) ?? parseTime(value.updatedAt) ?? last?.ts ?? createdAt,
    messageCount: readNumber(value.messageCount) ?? messages.length,
    messages,
  };
}

/** The desktop-owned conversations of a gateway list, as conversation records. */
export function serverConversationRecords(conversations: unknown, now: number): ConversationRecord[] {
  if (!Array.isArray(conversations)) return [];
  return conversations.flatMap((entry: unknown) => {
    const record = isJsonObject(entry) ? readConversation(entry, now) : null;
    return record === null ? [] : [record];
  });
}
