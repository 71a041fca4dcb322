import { useEffect } from "react";

import { shortcutFor, type Shortcut } from "../lib/app/shortcuts";
import { useUIStore } from "../stores/ui-store";

function runShortcut(shortcut: Shortcut): void {
  const ui = useUIStore.getState();
  switch (shortcut.kind) {
    case "toggle-sidebar":
      ui.toggleSidebar();
      return;
    case "toggle-palette":
      if (ui.commandPaletteOpen) ui.closeCommandPalette();
      else ui.openCommandPalette();
      return;
    case "view":
      ui.setMainView(shortcut.view);
      return;
    case "library-or-chat":
      ui.setMainView(ui.mainView === "library" ? "chat" : "library");
      return;
  }
}

/**
 * The frame's shortcuts, on the window while the caller is mounted: whatever has the focus, text
 * fields and open dialogs included.
 */
export function useKeyboardShortcuts(): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const shortcut = shortcutFor(event);
      if (shortcut === null) return;
      event.preventDefault();
      runShortcut(shortcut);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
