import { useEffect } from "react";

import { useMobilePreviewErrorStore } from "../stores/mobile-preview-error-store";

/**
 * Hands a waiting composer draft (the "Fix this" prompt of a preview error card) to the chat
 * composer: whenever a draft waits while the composer's own text is empty, the draft becomes the
 * text, is consumed, and the text field gets the focus on the next frame. A draft that arrives
 * while the composer holds text waits until the text is empty.
 */
export function useComposerDraftHandoff(text: string, setText: (text: string) => void, focus: () => void): void {
  const draft = useMobilePreviewErrorStore((s) => s.composerDraft);
  useEffect(() => {
    if (draft === "" || text !== "") return;
    setText(useMobilePreviewErrorStore.getState().consumeComposerDraft());
    // Not cancelled when the effect re-runs: taking the draft changes `text` at once.
    requestAnimationFrame(focus);
  }, [draft, text, setText, focus]);
}
