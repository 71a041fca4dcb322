import { useCallback } from "react";

import { editAndResend as resend } from "../lib/chat/resend";
import type { ChatAttachment } from "../types/session";
import { useSendMessage } from "./use-send-message";

export interface ResendActions {
  /** Does nothing unless `userMessageId` names a user message of the session. */
  editAndResend: (
    userMessageId: string,
    newContent: string,
    newAttachments?: readonly ChatAttachment[],
  ) => Promise<void>;
}

/** Editing a sent user message: the conversation is cut before it and the new text is sent. */
export function useResendActions(): ResendActions {
  const send = useSendMessage();
  const editAndResend = useCallback(
    (userMessageId: string, newContent: string, newAttachments: readonly ChatAttachment[] = []) =>
      resend(send, userMessageId, newContent, newAttachments),
    [send],
  );
  return { editAndResend };
}
