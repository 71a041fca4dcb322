// The frame's keyboard shortcuts: Ctrl or Meta with one letter or digit, on every platform.
import { detectPlatform } from "./boot";
import type { MainView } from "../../stores/ui-store";

export type Shortcut =
  | { kind: "toggle-sidebar" }
  | { kind: "toggle-palette" }
  | { kind: "view"; view: MainView }
  | { kind: "library-or-chat" };

export interface ShortcutKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const DIGIT_VIEWS: Record<string, MainView> = {
  "1": "chat",
  "2": "operations",
  "3": "library",
  "4": "todos",
};

/**
 * The shortcut a key press means, or null. Digits count by the character the key gives, so a
 * layout whose digit row gives other characters without Shift does not navigate.
 */
export function shortcutFor(e: ShortcutKey): Shortcut | null {
  if (!e.ctrlKey && !e.metaKey) return null;
  if (e.altKey || e.shiftKey) return null;
  const view = DIGIT_VIEWS[e.key];
  if (view !== undefined) return { kind: "view", view };
  switch (e.key.toLowerCase()) {
    case "b":
      return { kind: "toggle-sidebar" };
    case "k":
      return { kind: "toggle-palette" };
    case "l":
      return { kind: "library-or-chat" };
    default:
      return null;
  }
}

/** "⌘B" under macOS, "Ctrl+B" elsewhere. */
export function shortcutLabel(key: string, isMac: boolean = detectPlatform() === "macos"): string {
  return isMac ? `⌘${key}` : `Ctrl+${key}`;
}
