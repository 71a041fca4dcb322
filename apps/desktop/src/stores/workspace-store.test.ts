import { afterEach, describe, expect, it } from "vitest";

import { resetWorkspaceScopedDesktopState } from "../lib/runtime-store-reset";
import { installFakeBridge } from "../test/fake-bridge";
import type { FileEntry } from "../types/native-ipc";
import { useWorkspaceStore } from "./workspace-store";

afterEach(() => useWorkspaceStore.getState().reset());

const entry = (relPath: string, kind: FileEntry["kind"] = "file"): FileEntry => ({
  path: `/w/${relPath}`,
  relPath,
  name: relPath.split("/").pop() ?? relPath,
  kind,
  size: kind === "file" ? 3 : null,
  mtime: 1,
});

/** A promise the test settles by hand, to hold a native answer back. */
function gate<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const state = () => useWorkspaceStore.getState();

describe("workspace listing", () => {
  it("resets on an empty path and keeps the files only when the root stays", async () => {
    installFakeBridge(() => [entry("a.ts")]);
    await state().refresh("/w", { maxDepth: 8 });
    expect(state()).toMatchObject({ workspacePath: "/w", files: [entry("a.ts")], loading: false, error: null });

    const held = gate<FileEntry[]>();
    installFakeBridge(() => held.promise);
    const again = state().refresh("/w");
    expect(state()).toMatchObject({ files: [entry("a.ts")], loading: true });
    held.resolve([]);
    await again;

    await state().refresh("");
    expect(state()).toEqual(useWorkspaceStore.getInitialState());
  });

  it("drops the answer and the failure of a root that is no longer held", async () => {
    const first = gate<FileEntry[]>();
    const second = gate<FileEntry[]>();
    const bridge = installFakeBridge((_cmd, args) => (args.workspace === "/a" ? first.promise : second.promise));
    const a = state().refresh("/a");
    const b = state().refresh("/b");
    expect(state().files).toEqual([]);
    second.resolve([entry("b.ts")]);
    await b;
    first.resolve([entry("late.ts")]);
    await a;
    expect(state()).toMatchObject({ workspacePath: "/b", files: [entry("b.ts")], loading: false });
    expect(bridge.calls[0]).toEqual({ cmd: "workspace_list_files", args: { workspace: "/a" } });

    const failing = gate<FileEntry[]>();
    installFakeBridge((_cmd, args) => (args.workspace === "/c" ? failing.promise : []));
    const c = state().refresh("/c");
    await state().refresh("/d");
    failing.reject("too late");
    await c;
    expect(state()).toMatchObject({ workspacePath: "/d", error: null });
  });

  it("keeps the failure's text as the listing's error", async () => {
    installFakeBridge(() => Promise.reject("workspace is not a directory"));
    await state().refresh("/w");
    expect(state()).toMatchObject({ error: "workspace is not a directory", loading: false, files: [] });
  });
});

describe("editor tabs", () => {
  it("reads a file once: opening it again selects its tab", async () => {
    const bridge = installFakeBridge(() => "one\n");
    expect(await state().openFileInEditor("/w", entry("a.ts"))).toBe(true);
    expect(await state().openFileInEditor("/w", entry("b.ts"))).toBe(true);
    expect(await state().openFileInEditor("/w", entry("a.ts"))).toBe(true);
    expect(bridge.calls).toEqual([
      { cmd: "workspace_read_file", args: { workspace: "/w", path: "a.ts" } },
      { cmd: "workspace_read_file", args: { workspace: "/w", path: "b.ts" } },
    ]);
    expect(state().activeFilePath).toBe("/w/a.ts");
    expect(state().openFile).toMatchObject({ content: "one\n", savedContent: "one\n" });
    expect(state().editorTabs.map((t) => t.entry.relPath)).toEqual(["a.ts", "b.ts"]);
  });

  it("opens only files, and only with a workspace path", async () => {
    const bridge = installFakeBridge(() => "");
    expect(await state().openFileInEditor("/w", entry("src", "directory"))).toBe(false);
    expect(await state().openFileInEditor("", entry("a.ts"))).toBe(false);
    expect(bridge.calls).toEqual([]);
  });

  it("removes the placeholder of a failed open and leaves the error", async () => {
    installFakeBridge(() => "x");
    await state().openFileInEditor("/w", entry("a.ts"));
    installFakeBridge(() => Promise.reject("file not found"));
    expect(await state().openFileInEditor("/w", entry("gone.ts"))).toBe(false);
    expect(state()).toMatchObject({
      openFile: null,
      activeFilePath: null,
      fileError: "file not found",
      fileLoading: false,
    });
    expect(state().editorTabs.map((t) => t.entry.relPath)).toEqual(["a.ts"]);
  });

  it("fills a tab whose read ends after another tab became active, without showing it", async () => {
    const slow = gate<string>();
    installFakeBridge((_cmd, args) => (args.path === "slow.ts" ? slow.promise : "fast"));
    const opening = state().openFileInEditor("/w", entry("slow.ts"));
    await state().openFileInEditor("/w", entry("fast.ts"));
    slow.resolve("late text");
    await opening;
    expect(state().openFile?.entry.relPath).toBe("fast.ts");
    expect(state().editorTabs.find((t) => t.entry.relPath === "slow.ts")?.content).toBe("late text");
  });

  it("leaves a tab dirty when it was typed in during its save", async () => {
    installFakeBridge(() => "one\n");
    await state().openFileInEditor("/w", entry("a.ts"));
    state().updateOpenFileContent("/w/a.ts", "two\n");
    expect(state().openFile?.content).toBe("two\n");

    const write = gate<null>();
    const bridge = installFakeBridge(() => write.promise);
    const saving = state().saveOpenFile("/w");
    expect(state().saving).toBe(true);
    state().updateOpenFileContent("/w/a.ts", "three\n");
    write.resolve(null);
    expect(await saving).toBe(true);
    expect(bridge.calls).toEqual([
      { cmd: "workspace_write_file", args: { workspace: "/w", path: "a.ts", content: "two\n" } },
    ]);
    expect(state().openFile).toMatchObject({ content: "three\n", savedContent: "two\n" });
    expect(state().saving).toBe(false);
  });

  it("keeps a failed save's text and answers false without a tab", async () => {
    installFakeBridge(() => "x");
    await state().openFileInEditor("/w", entry("a.ts"));
    installFakeBridge(() => Promise.reject("Permission denied (os error 13)"));
    expect(await state().saveOpenFile("/w", "/w/a.ts")).toBe(false);
    expect(state()).toMatchObject({ saving: false, saveError: "Permission denied (os error 13)" });
    expect(await state().saveOpenFile("/w", "/w/none.ts")).toBe(false);
  });

  it("closing the active tab activates the last tab of the row, not its neighbour", async () => {
    installFakeBridge(() => "x");
    for (const name of ["a.ts", "b.ts", "c.ts", "d.ts"]) await state().openFileInEditor("/w", entry(name));
    state().selectEditorTab("/w/b.ts");
    useWorkspaceStore.setState({ fileError: "e", saveError: "s" });
    state().closeEditorTab("/w/b.ts");
    expect(state()).toMatchObject({ activeFilePath: "/w/d.ts", fileError: null, saveError: null });
    expect(state().openFile?.entry.relPath).toBe("d.ts");

    state().closeEditorTab("/w/a.ts");
    expect(state().activeFilePath).toBe("/w/d.ts");
    state().closeFile();
    expect(state()).toMatchObject({ editorTabs: [], openFile: null, activeFilePath: null });
  });

  it("is emptied by the workspace-scoped reset", async () => {
    installFakeBridge((cmd) => (cmd === "workspace_list_files" ? [entry("a.ts")] : "x"));
    await state().refresh("/w");
    await state().openFileInEditor("/w", entry("a.ts"));
    resetWorkspaceScopedDesktopState();
    expect(state()).toEqual(useWorkspaceStore.getInitialState());
  });
});
