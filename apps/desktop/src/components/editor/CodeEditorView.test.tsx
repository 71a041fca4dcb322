import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useSessionStore } from "../../stores/session-store";
import { useUIStore } from "../../stores/ui-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import type { FileEntry } from "../../types/native-ipc";
import CodeEditorView from "./CodeEditorView";

// jsdom lays nothing out, which CodeMirror needs; a text area stands in for the editing surface.
vi.mock("./CodeMirrorEditor", () => ({
  default: ({ value, onChange }: { value: string; onChange: (text: string) => void }) => (
    <textarea aria-label="Code" value={value} onChange={(e) => onChange(e.target.value)} />
  ),
}));

const entry = (relPath: string, size: number | null = 4): FileEntry => ({
  path: `/w/${relPath}`,
  relPath,
  name: relPath.split("/").pop() ?? relPath,
  kind: "file",
  size,
  mtime: 0,
});

let bridge: FakeBridge;
let confirmAnswer: boolean;
let questions: string[];

beforeEach(() => {
  bridge = installFakeBridge((cmd) => (cmd === "workspace_read_file" ? "one\n" : null));
  useWorkspaceStore.setState({ workspacePath: "/w" });
  useUIStore.setState({ mainView: "editor" });
  confirmAnswer = false;
  questions = [];
  vi.spyOn(window, "confirm").mockImplementation((question) => {
    questions.push(String(question));
    return confirmAnswer;
  });
});

afterEach(() => {
  useWorkspaceStore.getState().reset();
  useSessionStore.getState().reset();
  useUIStore.setState(useUIStore.getInitialState(), true);
  vi.restoreAllMocks();
});

async function open(...relPaths: string[]) {
  for (const relPath of relPaths) {
    await act(() => useWorkspaceStore.getState().openFileInEditor("/w", entry(relPath)));
  }
}

const writes = () => bridge.calls.filter((c) => c.cmd === "workspace_write_file").map((c) => c.args);

describe("code editor view", () => {
  it("says what to do without a shown file, and why a file did not open", async () => {
    render(<CodeEditorView />);
    expect(screen.getByText("Select a file from the workspace tree.")).toBeInTheDocument();
    act(() => useWorkspaceStore.setState({ fileLoading: true }));
    expect(screen.getByText("Opening file...")).toBeInTheDocument();
    installFakeBridge(() => Promise.reject("file not found"));
    await open("gone.ts");
    expect(screen.getByText("Could not open file")).toBeInTheDocument();
    expect(screen.getByText("file not found")).toBeInTheDocument();
  });

  it("marks a dirty file in the header, the tab and the footer, and labels its language", async () => {
    await open("src/a.ts", "Makefile");
    render(<CodeEditorView />);
    expect(screen.getByRole("heading")).toHaveTextContent("Makefile");
    expect(screen.getByText("TEXT")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("tab", { name: "a.ts" }));
    expect(screen.getByText("TS")).toBeInTheDocument();
    expect(screen.getByText("src/a.ts")).toBeInTheDocument();
    expect(screen.getByText("1 lines | 4 B")).toBeInTheDocument();
    expect(screen.getByText("Saved")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Save" })).toBeDisabled();

    await userEvent.type(screen.getByRole("textbox", { name: "Code" }), "two");
    expect(screen.getByRole("heading")).toHaveTextContent("a.ts *");
    expect(screen.getByRole("tab", { name: "a.ts *" })).toBeInTheDocument();
    expect(screen.getByText("2 lines | 4 B")).toBeInTheDocument();
    expect(screen.getByText("Unsaved changes")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(writes()).toEqual([{ workspace: "/w", path: "src/a.ts", content: "one\ntwo" }]);
    await waitFor(() => expect(screen.getByText("Saved")).toBeInTheDocument());
  });

  it.each([
    ["Control", "{Control>}s{/Control}"],
    ["Meta", "{Meta>}S{/Meta}"],
  ])("%s-S anywhere in the window saves the active tab", async (_name, keys) => {
    await open("a.ts");
    render(<CodeEditorView />);
    await userEvent.keyboard(keys);
    await waitFor(() => expect(writes()).toEqual([{ workspace: "/w", path: "a.ts", content: "one\n" }]));
  });

  it("asks before closing a dirty tab and keeps it on Cancel; the last tab returns to the chat", async () => {
    await open("a.ts", "b.ts");
    render(<CodeEditorView />);
    act(() => useWorkspaceStore.getState().updateOpenFileContent("/w/a.ts", "changed"));
    await userEvent.click(screen.getByRole("button", { name: "Close a.ts" }));
    expect(questions).toEqual(["Close a.ts without saving?"]);
    expect(screen.getByRole("tab", { name: "a.ts *" })).toBeInTheDocument();

    confirmAnswer = true;
    await userEvent.click(screen.getByRole("button", { name: "Close a.ts" }));
    expect(screen.queryByRole("tab", { name: "a.ts *" })).not.toBeInTheDocument();
    expect(useUIStore.getState().mainView).toBe("editor");
    await userEvent.click(screen.getByRole("button", { name: "Close b.ts" }));
    expect(questions).toHaveLength(2);
    expect(useUIStore.getState().mainView).toBe("chat");
  });

  it("asks before the close button discards edits, and closes every tab on OK", async () => {
    await open("a.ts", "b.ts");
    render(<CodeEditorView />);
    await userEvent.click(screen.getByRole("button", { name: "Close editor" }));
    expect(questions).toEqual([]);
    expect(useUIStore.getState().mainView).toBe("chat");

    useUIStore.setState({ mainView: "editor" });
    await open("a.ts");
    act(() => useWorkspaceStore.getState().updateOpenFileContent("/w/a.ts", "changed"));
    await userEvent.click(screen.getByRole("button", { name: "Close editor" }));
    expect(questions).toEqual(["Close editor and discard unsaved changes?"]);
    expect(useWorkspaceStore.getState().editorTabs).toHaveLength(1);
    confirmAnswer = true;
    await userEvent.click(screen.getByRole("button", { name: "Close editor" }));
    expect(useWorkspaceStore.getState().editorTabs).toEqual([]);
    expect(useUIStore.getState().mainView).toBe("chat");
  });

  it("previews HTML in a sandboxed frame and goes back to the code for another file", async () => {
    installFakeBridge(() => '<img src="a.png">');
    await open("site/index.html", "b.ts");
    // Outside the shell the preview shows plain file URLs.
    removeFakeBridge();
    render(<CodeEditorView />);
    expect(screen.queryByRole("button", { name: "Preview" })).not.toBeInTheDocument();
    await userEvent.click(screen.getByRole("tab", { name: "index.html" }));
    await userEvent.click(screen.getByRole("button", { name: "Preview" }));
    const frame = screen.getByTitle("HTML preview");
    expect(frame).toHaveAttribute("sandbox", "allow-forms allow-modals allow-popups allow-scripts");
    expect(frame.getAttribute("srcdoc")).toBe(
      '<head><base href="file:///w/site/"></head><img src="file:///w/site/a.png">',
    );

    await userEvent.click(screen.getByRole("tab", { name: "b.ts" }));
    await userEvent.click(screen.getByRole("tab", { name: "index.html" }));
    expect(screen.getByRole("button", { name: "Code" })).toHaveAttribute("aria-pressed", "true");
    expect(screen.queryByTitle("HTML preview")).not.toBeInTheDocument();
  });
});
