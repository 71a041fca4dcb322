import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";

import { useContextStore, type SelectedWorkspaceTodo } from "../../stores/context-store";
import { ContextPicker, type PickerWorkspaceEntry } from "./ContextPicker";

const file = (relPath: string): PickerWorkspaceEntry => ({
  kind: "file",
  path: `/work/repo/${relPath}`,
  relPath,
  name: relPath.split("/").at(-1) ?? relPath,
});
const todo = (line: number, riskScore?: number): SelectedWorkspaceTodo => ({
  fileUri: "file:///work/repo/src/a.ts",
  relativePath: "src/a.ts",
  line,
  text: `todo ${line}`,
  type: "TODO",
  ...(riskScore === undefined ? {} : { riskScore }),
});

afterEach(() => useContextStore.getState().reset());

function renderPicker(props: Partial<Parameters<typeof ContextPicker>[0]> = {}) {
  const onIndexFiles = vi.fn();
  render(
    <ContextPicker
      entries={[]}
      todos={[]}
      workspaceOpen
      indexing={false}
      error={null}
      onIndexFiles={onIndexFiles}
      {...props}
    />,
  );
  return { onIndexFiles };
}

describe("ContextPicker", () => {
  it("lists at most 80 files and the five riskiest TODO items, and filters by path", async () => {
    const entries = [
      ...Array.from({ length: 100 }, (_, i) => file(`src/file${i}.ts`)),
      { ...file("src"), kind: "directory" as const },
      file("docs/README.md"),
    ];
    const todos = [todo(1, 10), todo(2), todo(3, 90), todo(4, 50), todo(5, 70), todo(6, 20), todo(7, 30)];
    renderPicker({ entries, todos });

    expect(within(screen.getByRole("list", { name: "Workspace files" })).getAllByRole("button")).toHaveLength(80);
    const todoRows = within(screen.getByRole("list", { name: "TODO context" })).getAllByRole("button");
    expect(todoRows.map((row) => row.textContent)).toEqual([
      "src/a.ts:3todo 3",
      "src/a.ts:5todo 5",
      "src/a.ts:4todo 4",
      "src/a.ts:7todo 7",
      "src/a.ts:6todo 6",
    ]);

    await userEvent.type(screen.getByPlaceholderText("Filter workspace files"), "  README ");
    expect(
      within(screen.getByRole("list", { name: "Workspace files" }))
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["docs/README.md"]);
  });

  it("toggles the pick in the context store and clears it", async () => {
    renderPicker({ entries: [file("src/a.ts")], todos: [todo(3, 1)] });
    const clear = screen.getByRole("button", { name: "Clear" });
    expect(clear).toBeDisabled();
    expect(screen.getByText("0 selected")).toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "src/a.ts" }));
    await userEvent.click(screen.getByRole("button", { name: /todo 3/ }));
    expect(screen.getByText("2 selected")).toBeInTheDocument();
    expect(useContextStore.getState().toPayload()).toMatchObject({
      files: [{ path: "/work/repo/src/a.ts", relPath: "src/a.ts", name: "a.ts" }],
      todos: [{ line: 3, text: "todo 3" }],
    });

    await userEvent.click(clear);
    expect(useContextStore.getState().toPayload()).toBeNull();
    expect(clear).toBeDisabled();
  });

  it("indexes on request and says why a list is empty", async () => {
    const { onIndexFiles } = renderPicker({ error: "listing failed" });
    expect(screen.getByText("No indexed files")).toBeInTheDocument();
    expect(screen.getByText("No TODO context")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent("listing failed");
    await userEvent.click(screen.getByRole("button", { name: "Index files" }));
    expect(onIndexFiles).toHaveBeenCalledOnce();
  });

  it("locks the listing without a workspace and while indexing", () => {
    renderPicker({ workspaceOpen: false });
    expect(screen.getByText("No workspace open")).toBeInTheDocument();
    expect(screen.getByPlaceholderText("Filter workspace files")).toBeDisabled();
    expect(screen.getByRole("button", { name: "Index files" })).toBeDisabled();
  });

  it("names the indexing while the listing loads", () => {
    renderPicker({ indexing: true });
    expect(screen.getByRole("button", { name: "Indexing..." })).toBeDisabled();
  });
});
