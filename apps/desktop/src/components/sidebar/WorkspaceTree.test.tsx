import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";

import { useUIStore } from "../../stores/ui-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { installFakeBridge } from "../../test/fake-bridge";
import type { FileEntry } from "../../types/native-ipc";
import { WorkspaceTree } from "./WorkspaceTree";

afterEach(() => {
  useWorkspaceStore.getState().reset();
  useUIStore.setState(useUIStore.getInitialState(), true);
});

const entry = (relPath: string, kind: FileEntry["kind"] = "file"): FileEntry => ({
  path: `/w/${relPath}`,
  relPath,
  name: relPath.split("/").pop() ?? relPath,
  kind,
  size: 1,
  mtime: 0,
});

const show = (files: FileEntry[]) => useWorkspaceStore.setState({ workspacePath: "/w", files, loading: false });
const rowNames = () => screen.queryAllByRole("button").map((b) => b.textContent);
const row = (name: string) => screen.getByRole("button", { name });

describe("workspace tree", () => {
  it("shows implied folders without an entry and folds them on a click", async () => {
    show([entry("docs/a/b.md"), entry("z.md")]);
    render(<WorkspaceTree />);
    expect(rowNames()).toEqual(["docs", "a", "z.md"]);
    expect(row("docs")).toHaveAttribute("aria-expanded", "true");
    expect(row("a")).toHaveAttribute("aria-expanded", "false");
    expect(row("a")).toHaveAttribute("title", "docs/a");

    await userEvent.click(row("a"));
    expect(rowNames()).toEqual(["docs", "a", "b.md", "z.md"]);
    expect(row("b.md").style.paddingLeft).toBe("2rem");
    await userEvent.click(row("docs"));
    expect(rowNames()).toEqual(["docs", "z.md"]);
  });

  it("expands exactly the top-level folders again when the listing changes", async () => {
    show([entry("src/lib/x.ts"), entry("b.ts"), entry("A", "directory")]);
    render(<WorkspaceTree />);
    expect(rowNames()).toEqual(["A", "src", "lib", "b.ts"]);
    await userEvent.click(row("lib"));
    await userEvent.click(row("src"));
    expect(rowNames()).toEqual(["A", "src", "b.ts"]);
    act(() => show([entry("src/lib/x.ts"), entry("c.ts")]));
    expect(rowNames()).toEqual(["src", "lib", "c.ts"]);
  });

  it.each([
    { loading: true, text: "Indexing workspace..." },
    { loading: false, text: "No files indexed yet." },
  ])("says $text when there are no files and loading is $loading", ({ loading, text }) => {
    useWorkspaceStore.setState({ workspacePath: "/w", loading, error: "read_dir failed" });
    render(<WorkspaceTree />);
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByText("read_dir failed")).toHaveClass("text-red-400");
  });

  it("opens a file in the editor and marks the active tab's row", async () => {
    const bridge = installFakeBridge(() => "text");
    show([entry("src/a.ts")]);
    render(<WorkspaceTree />);
    await userEvent.click(row("a.ts"));
    expect(useUIStore.getState().mainView).toBe("editor");
    expect(bridge.calls).toEqual([{ cmd: "workspace_read_file", args: { workspace: "/w", path: "src/a.ts" } }]);
    expect(await screen.findByRole("button", { current: true })).toHaveTextContent("a.ts");
  });
});
