// Deleting a chat from the sidebar and undoing it. The deletion is local first; the gateway's copy
// is deleted in the background and is not brought back by an undo.
import { deleteChatConversation } from "../api-client";
import { GATEWAY_HTTP } from "../config";
import { hydrateTimelineFromMessages } from "../hydrate-timeline";
import { useActivityStore } from "../../stores/activity-store";
import { useAuthStore } from "../../stores/auth-store";
import { useSessionStore } from "../../stores/session-store";
import { useTimelineStore } from "../../stores/timeline-store";
import type { ConversationRecord } from "../../types/session";

export interface DeletedChat {
  record: ConversationRecord;
  /** Whether it was the open conversation when deleted. */
  wasActive: boolean;
}

/**
 * Deletes chat `id` locally (remembered among the deleted ids) and, signed in, on the gateway
 * without waiting for it. Null when the chat is no longer there.
 */
export async function deleteChat(id: string): Promise<DeletedChat | null> {
  const session = useSessionStore.getState();
  const record = session.conversations.find((c) => c.id === id);
  if (record === undefined) return null;
  const wasActive = session.conversationId === id;
  await session.deleteConversation(id);
  const accessToken = useAuthStore.getState().accessToken;
  if (accessToken !== null) {
    deleteChatConversation(GATEWAY_HTTP, accessToken, id).catch((error: unknown) =>
      console.warn("server conversation delete failed", error),
    );
  }
  if (wasActive) {
    useTimelineStore.getState().reset();
    useActivityStore.getState().reset();
  }
  return { record, wasActive };
}

/** Puts a deleted chat back into the local list, and reopens it when it was the open one. */
export async function restoreDeletedChat({ record, wasActive }: DeletedChat): Promise<void> {
  await useSessionStore.getState().restoreConversation(record);
  if (!wasActive) return;
  useSessionStore.getState().selectConversation(record.id);
  hydrateTimelineFromMessages(record.messages);
}
