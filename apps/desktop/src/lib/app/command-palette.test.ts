import { afterEach, describe, expect, it } from "vitest";

import { useLibraryStore } from "../../stores/library-store";
import { useSessionStore } from "../../stores/session-store";
import { useUIStore } from "../../stores/ui-store";
import { buildDefaultCommands, filterPaletteCommands } from "./command-palette";

describe("filterPaletteCommands", () => {
  const commands = buildDefaultCommands();
  const labels = (query: string) => filterPaletteCommands(commands, query).map((c) => c.label);

  it("matches the trimmed query in label or hint, ignoring case, in table order", () => {
    expect(labels(" SIDEBAR ")).toEqual(["Toggle sidebar"]);
    expect(labels("⌘2")).toEqual(["Go to Agents"]);
    expect(labels("mode:")).toEqual(["Mode: Chat", "Mode: Agent", "Mode: Plan"]);
    expect(labels("   ")).toHaveLength(10);
    expect(labels("nothing like this")).toEqual([]);
  });
});

describe("buildDefaultCommands", () => {
  const ui = useUIStore.getState();
  const session = useSessionStore.getState();
  const library = useLibraryStore.getState();
  afterEach(() => {
    useUIStore.setState(ui, true);
    useSessionStore.setState(session, true);
    useLibraryStore.setState(library, true);
  });

  const run = (id: string) =>
    buildDefaultCommands()
      .find((c) => c.id === id)
      ?.run();

  it("switches views and modes and asks the library for its skill editor", () => {
    run("go-agents");
    expect(useUIStore.getState().mainView).toBe("operations");
    run("mode-plan");
    expect(useSessionStore.getState().currentMode).toBe("plan");
    run("library-create-skill");
    expect(useUIStore.getState().mainView).toBe("library");
    expect(useLibraryStore.getState().editorRequested).toBe(true);
  });
});
