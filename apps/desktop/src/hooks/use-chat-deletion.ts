import { useCallback, useEffect, useRef, useState } from "react";

import { deleteChat, restoreDeletedChat, type DeletedChat } from "../lib/session/chat-deletion";

export const UNDO_WINDOW_MS = 5_000;

/**
 * The sidebar's chat deletion with its undo notice: the latest deletion can be undone for five
 * seconds; a newer deletion replaces the notice of an older one.
 */
export function useChatDeletion() {
  const [pending, setPending] = useState<DeletedChat | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const stopTimer = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  }, []);
  useEffect(() => stopTimer, [stopTimer]);

  const remove = useCallback(
    async (id: string) => {
      const deleted = await deleteChat(id);
      if (deleted === null) return;
      stopTimer();
      setPending(deleted);
      timer.current = setTimeout(() => {
        timer.current = null;
        setPending(null);
      }, UNDO_WINDOW_MS);
    },
    [stopTimer],
  );

  const dismiss = useCallback(() => {
    stopTimer();
    setPending(null);
  }, [stopTimer]);

  const undo = useCallback(async () => {
    if (pending === null) return;
    dismiss();
    await restoreDeletedChat(pending);
  }, [pending, dismiss]);

  return { pending, remove, undo, dismiss };
}
