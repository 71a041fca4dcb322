import { useCallback } from "react";

import { sendChatMessage } from "../lib/chat/send-message";
import { useSessionStore } from "../stores/session-store";
import type { ChatAttachment } from "../types/session";

/**
 * The chat's send function: every path that sends chat text goes through it. The folder the
 * picked context files are read from is the workspace this component last rendered with.
 */
export function useSendMessage(): (text: string, attachments?: readonly ChatAttachment[]) => Promise<void> {
  const workspace = useSessionStore((s) => s.workspace);
  return useCallback((text, attachments = []) => sendChatMessage(text, attachments, workspace), [workspace]);
}
