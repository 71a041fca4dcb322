import { useEffect, useLayoutEffect, useMemo, useRef } from "react";

import { visibleBrainstormSequence } from "../lib/chat/brainstorm-choices";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore, type ScrollPosition } from "../stores/timeline-store";
import { Message } from "./chat/Message";

export const STICK_TO_BOTTOM_THRESHOLD = 80;
export const SCROLL_PERSIST_DEBOUNCE_MS = 150;

const HINTS = ["Enter to send", "Shift+Enter for newline", "Drop files to attach"];

/** The content length of the answer being streamed (the last streaming answer), 0 for none. */
function streamingLength(items: ReturnType<typeof useTimelineStore.getState>["items"]): number {
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item?.kind === "assistant-text" && item.streaming) return item.content.length;
  }
  return 0;
}

/**
 * The current conversation's timeline. It follows new content while the user is at the bottom,
 * and remembers per conversation where a user who scrolled up left off.
 */
export function MessageList() {
  const items = useTimelineStore((s) => s.items);
  const conversationId = useSessionStore((s) => s.conversationId);
  const visible = useMemo(() => visibleBrainstormSequence(items), [items]);

  const scroller = useRef<HTMLDivElement>(null);
  const stick = useRef(true);
  const lastUserId = useRef<string | null>(null);
  const restored = useRef(false);
  const persistTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const snapshot = useRef<ScrollPosition | null>(null);
  const frame = useRef<number | null>(null);
  const conversation = useRef(conversationId);
  useLayoutEffect(() => {
    conversation.current = conversationId;
  }, [conversationId]);

  const onScroll = () => {
    const element = scroller.current;
    if (element === null) return;
    const distance = element.scrollHeight - element.clientHeight - element.scrollTop;
    const stuckToBottom = distance < STICK_TO_BOTTOM_THRESHOLD;
    stick.current = stuckToBottom;
    snapshot.current = { scrollTop: element.scrollTop, stuckToBottom };
    clearTimeout(persistTimer.current);
    persistTimer.current = setTimeout(() => {
      const id = conversation.current;
      if (id !== null && snapshot.current !== null) useTimelineStore.getState().setScrollPosition(id, snapshot.current);
    }, SCROLL_PERSIST_DEBOUNCE_MS);
  };

  // Once per mount, before the first paint: back to where the user left this conversation.
  useLayoutEffect(() => {
    if (restored.current) return;
    restored.current = true;
    const last = useTimelineStore.getState().items.at(-1);
    if (last?.kind === "user-text") lastUserId.current = last.id;
    const element = scroller.current;
    if (element === null) return;
    const id = conversation.current;
    const remembered = id !== null ? useTimelineStore.getState().scrollPositions[id] : undefined;
    if (remembered !== undefined && !remembered.stuckToBottom) {
      const max = Math.max(0, element.scrollHeight - element.clientHeight);
      element.scrollTop = Math.min(remembered.scrollTop, max);
      stick.current = false;
    } else {
      element.scrollTop = element.scrollHeight;
      stick.current = true;
    }
  }, []);

  const count = items.length;
  const last = items.at(-1);
  const lastId = last?.id;
  const lastKind = last?.kind;
  const growing = streamingLength(items);
  useEffect(() => {
    if (last?.kind === "user-text" && last.id !== lastUserId.current) {
      // A new outgoing message always brings the view back to the bottom.
      lastUserId.current = last.id;
      stick.current = true;
    }
    if (!stick.current) return;
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const element = scroller.current;
      if (element !== null) element.scrollTop = element.scrollHeight;
    });
    // `last` is read through its id and kind.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [count, lastId, lastKind, growing]);

  useEffect(
    () => () => {
      clearTimeout(persistTimer.current);
      if (frame.current !== null) cancelAnimationFrame(frame.current);
      const id = conversation.current;
      if (id !== null && snapshot.current !== null) useTimelineStore.getState().setScrollPosition(id, snapshot.current);
    },
    [],
  );

  return (
    <div ref={scroller} onScroll={onScroll} data-testid="message-list" className="min-h-0 flex-1 overflow-y-auto">
      {visible.length === 0 ? (
        <div className="mx-auto flex max-w-md flex-col items-center gap-3 px-6 py-16 text-center">
          <h2 className="text-base font-semibold text-neutral-100">Start a new session</h2>
          <p className="text-sm text-neutral-400">
            Ask a question, plan a change, or hand off a task. Use the mode switcher below to pick Chat, Agent, Plan, or
            Cascade.
          </p>
          <ul className="flex flex-wrap justify-center gap-2">
            {HINTS.map((hint) => (
              <li key={hint} className="rounded-full border border-neutral-800 px-2.5 py-1 text-xs text-neutral-400">
                {hint}
              </li>
            ))}
          </ul>
        </div>
      ) : (
        <div className="mx-auto flex max-w-3xl flex-col gap-4 px-4 py-4">
          {visible.map((item) => (
            <Message key={item.id} msg={item} />
          ))}
        </div>
      )}
    </div>
  );
}
