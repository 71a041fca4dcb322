// Editing and resending a user message: the conversation goes back to just before that message
// and the new text is sent as the chat normally sends, so that mode, routing and key decisions
// are made again.
import { useSessionStore } from "../../stores/session-store";
import { useTimelineStore } from "../../stores/timeline-store";
import type { ChatAttachment } from "../../types/session";

export type ChatSend = (text: string, attachments?: readonly ChatAttachment[]) => Promise<void>;

/** Cuts the timeline and the session before the user message `userMessageId` and sends anew. */
export async function editAndResend(
  send: ChatSend,
  userMessageId: string,
  newContent: string,
  newAttachments: readonly ChatAttachment[] = [],
): Promise<void> {
  const session = useSessionStore.getState();
  if (!session.messages.some((m) => m.id === userMessageId && m.role === "user")) return;
  useTimelineStore.getState().truncateAt(userMessageId, "before");
  session.truncateMessagesAt(userMessageId, "before");
  await send(newContent, newAttachments);
}
