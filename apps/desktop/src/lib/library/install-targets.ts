// The four places a skill can be installed to, in their fixed order, with the labels the wizard,
// the settings page and the target picker show and the folder each one writes.
import type { DetectedAgents } from "../../types/native-ipc";
import type { InstallTarget } from "../skill-library-types";

export interface InstallTargetInfo {
  id: InstallTarget;
  wizardLabel: string;
  settingsLabel: string;
  pickerLabel: string;
  folderHint: string;
}

export const INSTALL_TARGETS: readonly InstallTargetInfo[] = [
  {
    id: "own",
    wizardLabel: "Kestrovale agent",
    settingsLabel: "Kestrovale agent",
    pickerLabel: "Kestrovale",
    folderHint: "~/.velk/skills/",
  },
  {
    id: "claude_code",
    wizardLabel: "Claude Code",
    settingsLabel: "Claude Code",
    pickerLabel: "Claude Code",
    folderHint: "~/.claude/skills/",
  },
  {
    id: "codex",
    wizardLabel: "Codex",
    settingsLabel: "Codex (path support)",
    pickerLabel: "Codex",
    folderHint: "~/.codex/skills/",
  },
  {
    id: "gemini",
    wizardLabel: "Gemini CLI",
    settingsLabel: "Gemini (path support)",
    pickerLabel: "Gemini",
    folderHint: "~/.gemini/skills/",
  },
];

/** `targets` in the fixed order own, claude_code, codex, gemini. */
export function inTargetOrder(targets: readonly InstallTarget[]): InstallTarget[] {
  return INSTALL_TARGETS.map((t) => t.id).filter((id) => targets.includes(id));
}

/** The targets whose agent was found on this machine; own always is. */
export function detectedTargets(detected: DetectedAgents): InstallTarget[] {
  return INSTALL_TARGETS.map((t) => t.id).filter((id) => id === "own" || detected[id]);
}

/** Removes `target` when present, else appends it, so the list keeps the order of choosing. */
export function toggleTarget(targets: readonly InstallTarget[], target: InstallTarget): InstallTarget[] {
  return targets.includes(target) ? targets.filter((t) => t !== target) : [...targets, target];
}
