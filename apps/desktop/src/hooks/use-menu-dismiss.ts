import { useEffect, type RefObject } from "react";

/**
 * While `open`, closes the menu on a mouse press outside `owner` or on Escape anywhere. The two
 * document listeners exist only while the menu is open.
 */
export function useMenuDismiss(open: boolean, owner: RefObject<HTMLElement | null>, close: () => void): void {
  useEffect(() => {
    if (!open) return undefined;
    const onMouseDown = (event: MouseEvent) => {
      if (!(event.target instanceof Node) || owner.current?.contains(event.target) !== true) close();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") close();
    };
    document.addEventListener("mousedown", onMouseDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("mousedown", onMouseDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [open, owner, close]);
}
