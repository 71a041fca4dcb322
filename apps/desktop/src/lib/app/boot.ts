// What the page decides while it boots: which root a window shows, the platform tag of the
// document, the main window's screen, and the order of the boot steps.
import type { AuthStatus } from "../../stores/auth-store";
import type { User } from "../../types/user";
import type { MainView } from "../../stores/ui-store";

export type PlatformTag = "macos" | "windows" | "linux" | "other";

const MOBILE_PREVIEW_PATH = "/mobile-preview";

/** True when the page path, without its trailing "/" characters, is "/mobile-preview". */
export function isMobilePreviewRoute(pathname: string = window.location.pathname): boolean {
  return pathname.replace(/\/+$/, "") === MOBILE_PREVIEW_PATH;
}

interface NavigatorWithHints {
  platform?: string;
  userAgentData?: { platform?: string };
}

/** The platform tag for the webview's platform name (the high-entropy one when offered). */
export function detectPlatform(nav: NavigatorWithHints | undefined = globalThis.navigator): PlatformTag {
  const name = (nav?.userAgentData?.platform || nav?.platform || "").toLowerCase();
  if (["mac", "iphone", "ipad", "ipod"].some((word) => name.includes(word))) return "macos";
  if (name.includes("win")) return "windows";
  if (name.includes("linux")) return "linux";
  return "other";
}

export type Screen =
  | "login"
  | "verify-email"
  | "loading-workspace"
  | "workspace-gate"
  | "library"
  | "settings"
  | "operations"
  | "todos"
  | "editor"
  | "chat";

/** The screens drawn inside the application shell, once signed in. */
export type SignedInScreen = Exclude<Screen, "login" | "verify-email">;

export interface ScreenInput {
  status: AuthStatus;
  user: User | null;
  hydrated: boolean;
  hasWorkspace: boolean;
  mainView: MainView;
}

/** The main window's screen: the first whose condition holds. */
export function selectScreen({ status, user, hydrated, hasWorkspace, mainView }: ScreenInput): Screen {
  if (status === "signed_out" || status === "signing_in") return "login";
  if (user !== null && user.emailVerified === false) return "verify-email";
  if (!hydrated) return "loading-workspace";
  if (!hasWorkspace) return "workspace-gate";
  switch (mainView) {
    case "library":
    case "settings":
    case "operations":
    case "todos":
    case "editor":
      return mainView;
    default:
      return "chat";
  }
}

export interface BootSteps {
  bindSessionStoreToAuth: () => void;
  bindDesktopRuntimeToAuth: () => void;
  completePendingOAuthCallback: () => Promise<boolean>;
  rehydrate: () => Promise<void>;
  hydrateSession: () => Promise<void>;
}

/**
 * Binds the stores to the signed-in user, completes a pending OAuth sign-in or else restores the
 * stored session, then loads the workspace settings. A failed OAuth completion leaves the login
 * screen up without restoring an older session, and the workspace settings still load, so that a
 * later sign-in connects.
 */
export async function runBootSequence(steps: BootSteps): Promise<void> {
  steps.bindSessionStoreToAuth();
  steps.bindDesktopRuntimeToAuth();
  try {
    if (!(await steps.completePendingOAuthCallback())) await steps.rehydrate();
  } catch (error) {
    console.warn("[boot] completing the pending OAuth sign-in failed", error);
  }
  await steps.hydrateSession();
}
