// Rebuilds the chat timeline from a conversation's stored messages, each at its own time, so that
// views that compare item times behave as they did before the rebuild. Plan and cascade cards,
// notices and work-log entries are not stored with the conversation and do not come back.
import { useActivityStore } from "../stores/activity-store";
import type { ChatAttachment, ChatMessage } from "../types/session";
import { useTimelineStore, type RenderableAttachment } from "../stores/timeline-store";

function toRenderableAttachment(attachment: ChatAttachment): RenderableAttachment {
  const renderable: RenderableAttachment = {
    id: attachment.id,
    name: attachment.name,
    type: attachment.type,
    size: attachment.size,
  };
  const imageData =
    attachment.type.startsWith("image/") && attachment.content !== ""
      ? `data:${attachment.type};base64,${attachment.content}`
      : undefined;
  const preview = attachment.preview ?? attachment.contentUrl ?? attachment.url ?? imageData;
  if (preview !== undefined) renderable.preview = preview;
  if (attachment.contentRef !== undefined) renderable.contentRef = attachment.contentRef;
  if (attachment.contentUrl !== undefined) renderable.contentUrl = attachment.contentUrl;
  if (attachment.url !== undefined) renderable.url = attachment.url;
  return renderable;
}

export function hydrateTimelineFromMessages(messages: readonly ChatMessage[]): void {
  const timeline = useTimelineStore.getState();
  timeline.reset();
  for (const message of messages) {
    const { id, content, origin, ts } = message;
    if (message.role === "user") {
      const attachments = message.attachments?.map(toRenderableAttachment);
      timeline.appendUserText({ id, content, origin, attachments, ts });
    } else {
      timeline.appendAssistantText({ id, content, origin, model: message.model, ts });
    }
  }
  useActivityStore.getState().reset();
}
