// The streaming slot: the one assistant message whose stream is in progress. Only the stream
// handlers write it; at the end of a stream they take the message from here to store it.
import { atom } from "jotai";

import type { ChatMessage, MessageOrigin } from "../types/session";

export const streamingMessageAtom = atom<ChatMessage | null>(null);

export const startStreamingMessageAtom = atom(
  null,
  (_get, set, input: { id: string; model?: string; origin?: MessageOrigin }) => {
    const message: ChatMessage = { id: input.id, role: "assistant", content: "", ts: Date.now() };
    if (input.model !== undefined) message.model = input.model;
    if (input.origin !== undefined) message.origin = input.origin;
    set(streamingMessageAtom, message);
  },
);

export const appendStreamingChunkAtom = atom(null, (get, set, input: string | { id?: string; chunk: string }) => {
  const { id, chunk } = typeof input === "string" ? { id: undefined, chunk: input } : input;
  const slot = get(streamingMessageAtom);
  if (slot === null || (id !== undefined && id !== slot.id)) return;
  set(streamingMessageAtom, { ...slot, content: slot.content + chunk });
});

export const setStreamingTextAtom = atom(null, (get, set, input: { id?: string; content: string }) => {
  const slot = get(streamingMessageAtom);
  if (slot === null || (input.id !== undefined && input.id !== slot.id)) return;
  set(streamingMessageAtom, { ...slot, content: input.content });
});

/** Empties the slot and returns its message; null (slot kept) when empty or another id's. */
export const endStreamingMessageAtom = atom(
  null,
  (get, set, input?: { id?: string; content?: string }): ChatMessage | null => {
    const slot = get(streamingMessageAtom);
    if (slot === null || (input?.id !== undefined && input.id !== slot.id)) return null;
    set(streamingMessageAtom, null);
    return input?.content !== undefined ? { ...slot, content: input.content } : slot;
  },
);
