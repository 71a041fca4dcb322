// The chat pane's send gate and queue. A message typed while the agent still answers is held
// and sent when the run ends, one at a time: after a send the gate stays open until the answer's
// stream starts (Chat and Agent, at most GATE_RELEASE_MS) or until the send itself resolves
// (Plan and Cascade), and queued messages wait for it to close.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";

import type { DesktopUiMode } from "../lib/ai-routing";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";
import type { ChatAttachment } from "../types/session";

export const GATE_RELEASE_MS = 15_000;
export const QUEUED_NOTICE = "Message queued and will send when the current agent run finishes.";

export interface QueuedMessage {
  text: string;
  attachments: readonly ChatAttachment[];
}

type Sender = (text: string, attachments: readonly ChatAttachment[]) => Promise<void>;

/** Chat and Agent wait for the answer's stream; Plan and Cascade only for the send itself. */
const waitsForStream = (mode: DesktopUiMode) => mode === "aiChat" || mode === "agent";

export function useSendGate(send: Sender, ready: boolean) {
  const streamActive = useTimelineStore((s) => s.activeStreamItemId !== null);
  const [queue, setQueue] = useState<readonly QueuedMessage[]>([]);
  const [gateOpen, setGateOpen] = useState(false);
  // Mirrors so that two sends in the same tick see the same gate and queue.
  const gateRef = useRef(false);
  const queueRef = useRef<readonly QueuedMessage[]>([]);
  const streamRef = useRef(streamActive);
  const timerRef = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const sendRef = useRef(send);
  // After a failed drain the queue waits for the runtime or the stream to change (or for a new
  // message) instead of retrying in a tight loop.
  const drainBlocked = useRef(false);

  useLayoutEffect(() => {
    streamRef.current = streamActive;
    sendRef.current = send;
  });

  const setQueued = useCallback((next: readonly QueuedMessage[]) => {
    queueRef.current = next;
    setQueue(next);
  }, []);

  const closeGate = useCallback(() => {
    clearTimeout(timerRef.current);
    timerRef.current = undefined;
    gateRef.current = false;
    setGateOpen(false);
  }, []);

  const openGate = useCallback(
    (mode: DesktopUiMode) => {
      clearTimeout(timerRef.current);
      timerRef.current = undefined;
      gateRef.current = true;
      setGateOpen(true);
      if (waitsForStream(mode)) timerRef.current = setTimeout(closeGate, GATE_RELEASE_MS);
    },
    [closeGate],
  );

  useEffect(() => () => clearTimeout(timerRef.current), []);

  const sendOrQueue = useCallback(
    async (text: string, attachments: readonly ChatAttachment[] = []) => {
      if (!streamRef.current && !gateRef.current && queueRef.current.length === 0) {
        const mode = useSessionStore.getState().currentMode;
        openGate(mode);
        try {
          await sendRef.current(text, attachments);
        } catch (failure) {
          closeGate();
          throw failure;
        }
        if (!waitsForStream(mode)) closeGate();
        return;
      }
      setQueued([...queueRef.current, { text, attachments }]);
      drainBlocked.current = false;
      useTimelineStore.getState().appendSystemNotice({ variant: "info", text: QUEUED_NOTICE });
    },
    [openGate, closeGate, setQueued],
  );

  // The answer's stream has started: the gate has done its work.
  useEffect(() => {
    if (streamActive && gateRef.current) closeGate();
  }, [streamActive, closeGate]);

  useEffect(() => {
    drainBlocked.current = false;
  }, [ready, streamActive]);

  useEffect(() => {
    if (!ready || streamActive || gateOpen || drainBlocked.current) return;
    const [next, ...rest] = queueRef.current;
    if (next === undefined || gateRef.current) return;
    setQueued(rest);
    const mode = useSessionStore.getState().currentMode;
    openGate(mode);
    sendRef.current(next.text, next.attachments).then(
      () => {
        if (!waitsForStream(mode)) closeGate();
      },
      () => {
        setQueued([next, ...queueRef.current]);
        drainBlocked.current = true;
        closeGate();
      },
    );
  }, [ready, streamActive, gateOpen, queue, openGate, closeGate, setQueued]);

  return { sendOrQueue, queuedCount: queue.length, streamActive };
}
