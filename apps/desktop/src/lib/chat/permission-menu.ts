// The permission modes the composer's menu offers, and what choosing one does to the session.
import { useSessionStore, type PermissionMode } from "../../stores/session-store";
import { workspacePathOf } from "../workspace-identity";

export type MenuPermissionMode = Exclude<PermissionMode, "plan">;

export interface PermissionMenuOption {
  value: MenuPermissionMode;
  label: string;
  tooltip: string;
}

const AUTO_RUN: PermissionMenuOption = {
  value: "auto_run",
  label: "Auto Run",
  tooltip: "Run known tools without approval prompts.",
};

export const PERMISSION_MENU_OPTIONS: readonly PermissionMenuOption[] = [
  AUTO_RUN,
  { value: "ask", label: "Ask First", tooltip: "Ask before tools that change files or run commands." },
  {
    value: "auto_read",
    label: "Review Only",
    tooltip: "Run read-only inspection tools automatically and block changes.",
  },
];

/** The menu's option for a mode; plan, which only the mode switcher sets, shows as Auto Run. */
export function permissionMenuOption(mode: PermissionMode): PermissionMenuOption {
  return PERMISSION_MENU_OPTIONS.find((option) => option.value === mode) ?? AUTO_RUN;
}

/** Sets the permission mode; leaving plan mode this way moves the chat to Agent, or to Chat without a runtime. */
export function choosePermissionMode(mode: MenuPermissionMode): void {
  const session = useSessionStore.getState();
  session.setPermissionMode(mode);
  if (session.currentMode !== "plan") return;
  const canAct = session.runtimeSessionId !== null && workspacePathOf(session.workspace) !== null;
  session.setCurrentMode(canAct ? "agent" : "aiChat");
}
