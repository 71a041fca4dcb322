// The window badge of chat answers that completed while the main window did not have the focus.
// The count lives only as long as the page; the focus brings it back to zero.
import { currentWindow } from "./native-bridge";
import { systemSetBadgeCount } from "../types/native-ipc";

function documentHasFocus(): boolean {
  return typeof document === "undefined" || document.hasFocus();
}

let appFocused = documentHasFocus();
let unreadChatNotifications = 0;

function applyBadgeCount(count: number): void {
  // The badge is best effort: outside the shell, or when the desktop refuses it, nothing shows.
  systemSetBadgeCount(count > 0 ? count : null).catch(() => {});
}

/** Counts one completed answer of the current conversation while the window is not focused. */
export function recordBackgroundChatNotification(): void {
  if (appFocused) return;
  unreadChatNotifications += 1;
  applyBadgeCount(unreadChatNotifications);
}

/** Records a change of the window's focus; gaining it clears the badge. */
export function setAppBadgeFocused(focused: boolean): void {
  appFocused = focused;
  if (focused && unreadChatNotifications > 0) {
    unreadChatNotifications = 0;
    applyBadgeCount(0);
  }
}

/** Follows the window's focus until the returned function is called. Never rejects. */
export async function initializeAppBadgeFocusTracking(): Promise<() => void> {
  try {
    setAppBadgeFocused(await currentWindow.isFocused());
    return await currentWindow.onFocusChanged(setAppBadgeFocused);
  } catch {
    setAppBadgeFocused(documentHasFocus());
    return () => {};
  }
}
