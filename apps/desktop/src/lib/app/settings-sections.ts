// The settings page's sections in page order, which one the table of contents marks while the
// page scrolls, and the keyboard cheat sheet.
import { shortcutLabel } from "./shortcuts";

export const SETTINGS_SECTION_IDS = [
  "account",
  "models",
  "custom-modes",
  "library",
  "language",
  "conductor",
  "shortcuts",
  "diagnostics",
  "about",
] as const;

export type SettingsSectionId = (typeof SETTINGS_SECTION_IDS)[number];

export interface SettingsSection {
  id: SettingsSectionId;
  /** The entry in the table of contents: label over subtitle. */
  label: string;
  subtitle: string;
  heading: string;
  /** A small pill after the heading. */
  pill?: string;
  description: string;
  /** The content brings its own inner margins and is drawn flush with the section's edges. */
  flush?: boolean;
}

export const SETTINGS_SECTIONS: readonly SettingsSection[] = [
  {
    id: "account",
    label: "Account",
    subtitle: "Profile, plan & usage",
    heading: "Account",
    description: "Your Kestrovale identity, plan, and current usage on this Desktop install.",
  },
  {
    id: "models",
    label: "AI Models",
    subtitle: "Active provider & model",
    heading: "AI Models",
    description: "Which provider and model handle your prompts. Optionally bring your own key.",
  },
  {
    id: "custom-modes",
    label: "Custom Modes",
    subtitle: "Behavior overrides",
    heading: "Custom Modes",
    description:
      "Behavior overrides applied on top of Chat and Agent. Used to live inline in the composer — moved here so the chat surface stays focused.",
  },
  {
    id: "library",
    label: "Library",
    subtitle: "Skills & install targets",
    heading: "Library",
    description: "Default install targets and skill update behavior.",
    flush: true,
  },
  {
    id: "language",
    label: "Language",
    subtitle: "Interface language",
    heading: "Language",
    description:
      "Pick the interface language for Kestrovale. Your selection syncs across surfaces (Desktop, VSCode, mobile) tied to the same account.",
  },
  {
    id: "conductor",
    label: "Cost Zaduviruv",
    subtitle: "Pre-turn cost estimation",
    heading: "Cost Zaduviruv",
    pill: "beta",
    description:
      "Pre-turn AI cost estimate and model suggestion. Off by default during beta. Settings are local to this device.",
  },
  {
    id: "shortcuts",
    label: "Keyboard",
    subtitle: "Shortcuts cheatsheet",
    heading: "Keyboard",
    description: "Every shortcut wired into Desktop. macOS uses ⌘, Windows/Linux use Ctrl.",
  },
  {
    id: "diagnostics",
    label: "Diagnostics",
    subtitle: "Runtime & capabilities",
    heading: "Diagnostics",
    description: "What's live on this Desktop session right now.",
  },
  {
    id: "about",
    label: "About",
    subtitle: "Version & build info",
    heading: "About",
    description: "Build info you can paste into a bug report.",
  },
];

export function isSettingsSectionId(value: string): value is SettingsSectionId {
  return (SETTINGS_SECTION_IDS as readonly string[]).includes(value);
}

export interface SectionVisibility {
  isIntersecting: boolean;
  intersectionRatio: number;
  target: { id: string };
}

/**
 * The section to mark after an intersection notice: of the reported sections that intersect the
 * band, the one with the largest visible share; null when none does, which leaves the mark.
 */
export function activeSectionFrom(entries: readonly SectionVisibility[]): SettingsSectionId | null {
  const visible = entries
    .filter((entry) => entry.isIntersecting && isSettingsSectionId(entry.target.id))
    .sort((a, b) => b.intersectionRatio - a.intersectionRatio);
  const id = visible[0]?.target.id;
  return id !== undefined && isSettingsSectionId(id) ? id : null;
}

export interface CheatSheetRow {
  /** The key caps, shown with "+" between them. */
  keys: string[];
  description: string;
}

export interface CheatSheetGroup {
  title: string;
  rows: CheatSheetRow[];
}

/** The shortcuts the page lists; "⌘1" on macOS and "Ctrl+1" elsewhere are each one cap. */
export function cheatSheetGroups(isMac: boolean): CheatSheetGroup[] {
  const mod = (key: string) => [shortcutLabel(key, isMac)];
  return [
    {
      title: "Navigation",
      rows: [
        { keys: mod("1"), description: "Go to Chat" },
        { keys: mod("2"), description: "Go to Agents" },
        { keys: mod("3"), description: "Go to Library" },
        { keys: mod("4"), description: "Go to Todos" },
        { keys: mod("L"), description: "Toggle Library (legacy)" },
      ],
    },
    {
      title: "Layout",
      rows: [
        { keys: mod("B"), description: "Toggle sidebar" },
        { keys: mod("K"), description: "Open command palette" },
      ],
    },
    {
      title: "Composer",
      rows: [
        { keys: ["Enter"], description: "Send message" },
        { keys: ["Shift", "Enter"], description: "Newline" },
        { keys: ["/"], description: "Open skill picker" },
      ],
    },
  ];
}
