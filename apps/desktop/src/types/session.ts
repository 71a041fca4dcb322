// The records of a chat session: the open workspace, the messages and the stored conversations.
// They live apart from the stores so that pure helpers and other stores can name them without
// importing the session store.

export interface Workspace {
  path: string;
  name: string;
}

export type MessageOrigin = "desktop" | "mobile" | "vscode" | "codex";

export interface ChatAttachment {
  id: string;
  name: string;
  type: string;
  size: number;
  content: string;
  preview?: string;
  contentRef?: string;
  contentUrl?: string;
  url?: string;
}

export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  ts: number;
  origin?: MessageOrigin;
  model?: string;
  attachments?: ChatAttachment[];
}

export interface ConversationRecord {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
  messageCount: number;
  workspacePath?: string;
  messages: ChatMessage[];
}
