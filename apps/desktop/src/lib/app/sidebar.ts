// What the sidebar lists and prints: the chats of the open workspace, the other recent workspaces,
// chat times, and the account footer's badge and lines.
import type { ConversationRecord, Workspace } from "../../types/session";
import type { User } from "../../types/user";

export const MAX_SIDEBAR_CHATS = 12;
export const MAX_LISTED_RECENT_WORKSPACES = 5;

/**
 * The first chats (the list is newest first) of the open workspace: those of its path and those
 * without one; every chat when no workspace is open.
 */
export function chatsOfWorkspace(
  conversations: readonly ConversationRecord[],
  workspacePath: string | null,
): ConversationRecord[] {
  const belongs = (c: ConversationRecord) =>
    workspacePath === null || c.workspacePath === undefined || c.workspacePath === workspacePath;
  return conversations.filter(belongs).slice(0, MAX_SIDEBAR_CHATS);
}

/** The recent workspaces other than the open one (by path), at most five. */
export function otherRecentWorkspaces(recent: readonly Workspace[], open: Workspace | null): Workspace[] {
  return recent.filter((w) => w.path !== open?.path).slice(0, MAX_LISTED_RECENT_WORKSPACES);
}

/** A chat's last update in the webview's locale, "Unknown" for no real time. */
export function formatChatTime(ts: number): string {
  if (!Number.isFinite(ts) || ts <= 0) return "Unknown";
  return new Date(ts).toLocaleString(undefined, { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

export interface AccountLabel {
  badge: string;
  name: string;
  detail: string;
}

// By code point, so that a name starting with a character outside the basic plane keeps it whole.
const firstCharacter = (text: string): string => Array.from(text)[0] ?? "";

export function accountLabel(user: User | null): AccountLabel {
  const name = user?.name ?? "";
  const email = user?.email ?? "";
  const badge = (firstCharacter(name) || firstCharacter(email) || "?").toUpperCase();
  return {
    badge,
    name: name || "Account",
    detail: `${user?.plan || "Free"} · ${email || "—"}`,
  };
}
