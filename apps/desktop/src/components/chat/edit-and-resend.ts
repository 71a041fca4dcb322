import { createContext, useContext } from "react";

import type { ChatAttachment } from "../../types/session";

/** Cuts the conversation before a user message and sends its edited text again. */
export type EditAndResend = (messageId: string, text: string, attachments: ChatAttachment[]) => Promise<void>;

/** The edit-and-resend action the chat pane hands to its user messages; none hides Edit. */
export const EditAndResendContext = createContext<EditAndResend | null>(null);

export const useEditAndResend = () => useContext(EditAndResendContext);
