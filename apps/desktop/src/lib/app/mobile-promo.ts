// Whether the companion phone app's dialog has been opened on this machine.
const SEEN_KEY = "ui.mobilePromoSeen";

export const MOBILE_APP_NAME = "Kestrovale Mobile";
export const APP_STORE_URL = "https://apps.apple.com/app/kestrovale-mobile/id6740000000";
export const PLAY_STORE_URL = "https://play.google.com/store/apps/details?id=com.kestrovale.mobile";

/** A storage error counts as not seen. */
export function hasSeenMobilePromo(): boolean {
  try {
    return window.localStorage.getItem(SEEN_KEY) === "1";
  } catch {
    return false;
  }
}

export function markMobilePromoSeen(): void {
  try {
    window.localStorage.setItem(SEEN_KEY, "1");
  } catch {
    // The marker stays; nothing else depends on it.
  }
}
