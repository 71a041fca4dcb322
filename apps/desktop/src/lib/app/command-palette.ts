// The command palette's entries and their filter.
import { useLibraryStore } from "../../stores/library-store";
import { useSessionStore } from "../../stores/session-store";
import { useUIStore, type MainView } from "../../stores/ui-store";

export interface PaletteCommand {
  id: string;
  label: string;
  hint: string;
  run: () => void;
}

/** The palette's ten entries, bound to the current stores. */
export function buildDefaultCommands(): PaletteCommand[] {
  const view = (v: MainView) => () => useUIStore.getState().setMainView(v);
  // Only the current mode changes: no mode-switch message, no change of the permission mode.
  const mode = (m: "aiChat" | "agent" | "plan") => () => useSessionStore.getState().setCurrentMode(m);
  return [
    { id: "go-chat", label: "Go to Chat", hint: "Return to the chat view (⌘1)", run: view("chat") },
    {
      id: "go-agents",
      label: "Go to Agents",
      hint: "Background agents, approvals, checkpoints (⌘2)",
      run: view("operations"),
    },
    {
      id: "go-library",
      label: "Go to Library",
      hint: "Browse and install skills (⌘3)",
      run: view("library"),
    },
    {
      id: "go-todos",
      label: "Go to Todos",
      hint: "Workspace TODO scan + risk scoring (⌘4)",
      run: view("todos"),
    },
    {
      id: "go-settings",
      label: "Open Settings",
      hint: "Account, models, custom modes, diagnostics",
      run: view("settings"),
    },
    { id: "mode-chat", label: "Mode: Chat", hint: "Quick answers, no tools", run: mode("aiChat") },
    { id: "mode-agent", label: "Mode: Agent", hint: "AI runs tools to make changes", run: mode("agent") },
    { id: "mode-plan", label: "Mode: Plan", hint: "Design before doing", run: mode("plan") },
    {
      id: "library-create-skill",
      label: "Library: Create skill",
      hint: "Write a new user-authored skill",
      run: () => {
        useUIStore.getState().setMainView("library");
        useLibraryStore.getState().requestEditor();
      },
    },
    {
      id: "toggle-sidebar",
      label: "Toggle sidebar",
      hint: "Hide / show the left sidebar (⌘B)",
      run: () => useUIStore.getState().toggleSidebar(),
    },
  ];
}

/** The entries whose label or hint holds the trimmed, lower-cased query; all for an empty one. */
export function filterPaletteCommands(commands: PaletteCommand[], query: string): PaletteCommand[] {
  const needle = query.trim().toLowerCase();
  if (needle === "") return commands;
  return commands.filter((c) => c.label.toLowerCase().includes(needle) || c.hint.toLowerCase().includes(needle));
}
