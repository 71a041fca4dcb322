import { useCallback, useEffect, useRef, useState } from "react";

export const COPIED_SHOWN_MS = 1400;

/** Copies a text to the clipboard and says so for a moment; a clipboard failure is ignored. */
export function useCopiedFlag(): { copied: boolean; copy: (text: string) => void } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = useCallback((text: string) => {
    if (text === "") return;
    navigator.clipboard.writeText(text).then(
      () => {
        clearTimeout(timer.current);
        setCopied(true);
        timer.current = setTimeout(() => setCopied(false), COPIED_SHOWN_MS);
      },
      () => {},
    );
  }, []);
  return { copied, copy };
}
