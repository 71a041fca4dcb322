// Pure helpers of the session store: cleaning what "prefs.json" held, titles, and the ordering of
// the stored conversation list.
import { isJsonObject, isText } from "../gateway/gateway-message";
import type { ChatAttachment, ChatMessage, ConversationRecord, MessageOrigin, Workspace } from "../../types/session";

export const MAX_RECENT_WORKSPACES = 6;
export const MAX_CONVERSATIONS = 50;
export const MAX_DELETED_IDS = 200;
export const UNTITLED_CHAT = "Untitled chat";
const TITLE_MAX = 42;
const TITLE_CUT = 39;

const ORIGINS: readonly string[] = ["desktop", "mobile", "vscode", "codex"];
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

export function cleanWorkspace(value: unknown): Workspace | null {
  if (!isJsonObject(value) || !isText(value.path) || !isText(value.name)) return null;
  return { path: value.path, name: value.name };
}

export function cleanRecentWorkspaces(value: unknown): Workspace[] {
  if (!Array.isArray(value)) return [];
  const list: Workspace[] = [];
  for (const entry of value) {
    const workspace = cleanWorkspace(entry);
    if (workspace !== null) list.push(workspace);
  }
  return list.slice(0, MAX_RECENT_WORKSPACES);
}

function cleanAttachment(value: unknown): ChatAttachment | null {
  if (!isJsonObject(value)) return null;
  const { id, name, type, content, size, preview } = value;
  if (!isText(id) || !isText(name) || !isText(type) || !isText(content)) return null;
  const attachment: ChatAttachment = { id, name, type, content, size: isNumber(size) ? size : 0 };
  if (isText(preview)) attachment.preview = preview;
  return attachment;
}

function cleanMessage(value: unknown): ChatMessage | null {
  if (!isJsonObject(value)) return null;
  const { id, role, content, ts, origin, model, attachments } = value;
  if (role !== "user" && role !== "assistant") return null;
  if (!isText(id) || !isText(content) || !isNumber(ts)) return null;
  const message: ChatMessage = { id, role, content, ts };
  if (isText(origin) && ORIGINS.includes(origin)) message.origin = origin as MessageOrigin;
  if (isText(model)) message.model = model;
  if (Array.isArray(attachments)) {
    message.attachments = attachments.map(cleanAttachment).filter((a): a is ChatAttachment => a !== null);
  }
  return message;
}

function cleanConversation(value: unknown): ConversationRecord | null {
  if (!isJsonObject(value) || !isText(value.id) || !isText(value.title)) return null;
  const raw = Array.isArray(value.messages) ? value.messages : [];
  const messages = raw.map(cleanMessage).filter((m): m is ChatMessage => m !== null);
  const first = messages[0];
  const last = messages[messages.length - 1];
  if (first === undefined || last === undefined) return null;
  const record: ConversationRecord = {
    id: value.id,
    title: value.title,
    createdAt: isNumber(value.createdAt) ? value.createdAt : first.ts,
    updatedAt: isNumber(value.updatedAt) ? value.updatedAt : last.ts,
    messageCount: messages.length,
    messages,
  };
  if (isText(value.workspacePath)) record.workspacePath = value.workspacePath;
  return record;
}

export function sortAndCapConversations(list: ConversationRecord[]): ConversationRecord[] {
  return [...list].sort((a, b) => b.updatedAt - a.updatedAt).slice(0, MAX_CONVERSATIONS);
}

export function cleanConversations(value: unknown): ConversationRecord[] {
  if (!Array.isArray(value)) return [];
  const list = value.map(cleanConversation).filter((c): c is ConversationRecord => c !== null);
  return sortAndCapConversations(list);
}

export function cleanDeletedIds(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const ids: string[] = [];
  for (const entry of value) {
    if (isText(entry) && entry !== "" && !ids.includes(entry)) ids.push(entry);
  }
  return ids.slice(0, MAX_DELETED_IDS);
}

/** The trimmed first user text (else the first message's), cut to 39 characters and "...". */
export function titleFromMessages(messages: readonly ChatMessage[]): string {
  const user = messages.find((m) => m.role === "user" && m.content.trim() !== "");
  const title = (user ?? messages[0])?.content.trim() || UNTITLED_CHAT;
  return title.length > TITLE_MAX ? `${title.slice(0, TITLE_CUT)}...` : title;
}

/** The list with `item` at its front, without an earlier equal entry, cut to `max`. */
export function pushFront<T>(list: readonly T[], item: T, same: (a: T) => boolean, max: number): T[] {
  return [item, ...list.filter((entry) => !same(entry))].slice(0, max);
}

/** The first conversation that belongs to the workspace (any one when none is open). */
export function pickActiveConversation(
  conversations: readonly ConversationRecord[],
  workspace: Workspace | null,
): ConversationRecord | null {
  const found = conversations.find(
    (c) => workspace === null || c.workspacePath === undefined || c.workspacePath === workspace.path,
  );
  return found ?? null;
}
