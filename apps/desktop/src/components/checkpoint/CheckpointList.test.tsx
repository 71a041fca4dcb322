import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { CheckpointActions } from "../../lib/workspace/checkpoint-view";
import { useCapabilityStore } from "../../stores/capability-store";
import { useCheckpointStore } from "../../stores/checkpoint-store";
import { useSessionStore } from "../../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { CheckpointList } from "./CheckpointList";

let bridge: FakeBridge;
let actions: { [K in keyof CheckpointActions]: ReturnType<typeof vi.fn<CheckpointActions[K]>> };

function grantCheckpoints(): void {
  useCapabilityStore.getState().hydrate({
    capabilities: ["checkpoint"],
    features: { global: {}, role: {}, client: { checkpoint: true } },
  });
}

const entry = (id: string, fields: Record<string, unknown> = {}) => ({
  id,
  workspaceId: "desktop:/w",
  fileUri: "src/app.ts",
  createdAt: Date.now() - 90_000,
  createdBy: "u",
  ...fields,
});

beforeEach(() => {
  bridge = installFakeBridge((cmd, args) => {
    if (cmd !== "workspace_read_file") return null;
    if (args.path === "secret.env") throw "path is protected";
    return "file text";
  });
  actions = {
    listCheckpoints: vi.fn(async () => {}),
    createCheckpoint: vi.fn(async () => {}),
    revertCheckpoint: vi.fn(async () => {}),
    renameCheckpoint: vi.fn(async () => {}),
    deleteCheckpoint: vi.fn(async () => {}),
  };
  useSessionStore.setState({ workspace: { path: "/w", name: "w" }, runtimeSessionId: "r1" });
});

afterEach(() => {
  vi.restoreAllMocks();
  useSessionStore.getState().reset();
  useCapabilityStore.getState().reset();
  useCheckpointStore.getState().reset();
});

it("without the capability shows only the placeholder titled Checkpoints", () => {
  render(<CheckpointList actions={actions} />);
  expect(screen.getByRole("status")).toHaveTextContent("Checkpoints");
  expect(screen.getByRole("status")).toHaveTextContent("waiting for handshake");
  expect(screen.queryByRole("button")).toBeNull();
  expect(actions.listCheckpoints).not.toHaveBeenCalled();
});

describe("with the capability", () => {
  beforeEach(grantCheckpoints);

  it("asks for the list on showing and when the runtime session changes; shows the workspace's rows", async () => {
    useCheckpointStore.getState().replaceAll([entry("c1"), entry("c2", { workspaceId: "desktop:/other" })]);
    render(<CheckpointList actions={actions} />);
    expect(actions.listCheckpoints).toHaveBeenCalledTimes(1);
    useSessionStore.setState({ runtimeSessionId: "r2" });
    await waitFor(() => expect(actions.listCheckpoints).toHaveBeenCalledTimes(2));

    const rows = screen.getAllByRole("listitem");
    expect(rows).toHaveLength(1);
    expect(rows[0]).toHaveTextContent("app.ts");
    expect(rows[0]).toHaveTextContent("app.ts · 1m ago");
  });

  it("shows the empty text and a refresh failure", async () => {
    actions.listCheckpoints.mockRejectedValue("");
    render(<CheckpointList actions={actions} />);
    expect(screen.getByText("No checkpoints for this workspace.")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Checkpoint refresh failed");
  });

  it("creates from the file's text with a trimmed name, or shows the read failure and sends nothing", async () => {
    render(<CheckpointList actions={actions} />);
    const create = screen.getByRole("button", { name: "Create checkpoint" });
    expect(create).toBeDisabled();
    await userEvent.type(screen.getByLabelText("File path"), " src/app.ts ");
    await userEvent.type(screen.getByLabelText("Name"), "  ");
    await userEvent.click(create);
    await waitFor(() => expect(actions.createCheckpoint).toHaveBeenCalledWith("src/app.ts", "file text", undefined));
    expect(bridge.calls).toContainEqual({ cmd: "workspace_read_file", args: { workspace: "/w", path: "src/app.ts" } });
    await waitFor(() => expect(screen.getByLabelText("File path")).toHaveValue(""));

    await userEvent.type(screen.getByLabelText("File path"), "secret.env");
    await userEvent.click(create);
    expect(await screen.findByRole("alert")).toHaveTextContent("path is protected");
    expect(actions.createCheckpoint).toHaveBeenCalledTimes(1);
  });

  it("deletes only after OK in the confirmation", async () => {
    useCheckpointStore.getState().replaceAll([entry("c1")]);
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    render(<CheckpointList actions={actions} />);
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(confirm).toHaveBeenCalledWith('Delete checkpoint "app.ts"? This removes it from the history list.');
    expect(actions.deleteCheckpoint).not.toHaveBeenCalled();

    confirm.mockReturnValue(true);
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(actions.deleteCheckpoint).toHaveBeenCalledWith("c1");
  });

  it("runs one action of a row at a time and reports its failure in the row", async () => {
    let finishRevert: (() => void) | undefined;
    actions.revertCheckpoint.mockImplementation(() => new Promise((resolve) => (finishRevert = () => resolve())));
    actions.renameCheckpoint.mockRejectedValue(new Error(""));
    useCheckpointStore
      .getState()
      .replaceAll([entry("c1", { name: "Before refactor" }), entry("c2", { reverted: true })]);
    render(<CheckpointList actions={actions} />);
    const [named, reverted] = screen.getAllByRole("listitem");
    if (named === undefined || reverted === undefined) throw new Error("two rows expected");
    expect(within(reverted).getByText("Reverted")).toBeInTheDocument();
    expect(within(reverted).getByRole("button", { name: "Revert" })).toBeDisabled();

    await userEvent.click(within(named).getByRole("button", { name: "Revert" }));
    expect(within(named).getByRole("button", { name: "Reverting…" })).toBeDisabled();
    expect(within(named).getByRole("button", { name: "Delete" })).toBeDisabled();
    finishRevert?.();
    await waitFor(() => expect(within(named).getByRole("button", { name: "Revert" })).toBeEnabled());

    await userEvent.click(within(named).getByRole("button", { name: "Rename" }));
    const input = within(named).getByLabelText("Checkpoint name");
    expect(input).toHaveValue("Before refactor");
    await userEvent.clear(input);
    await userEvent.type(input, " After ");
    await userEvent.click(within(named).getByRole("button", { name: "Save" }));
    expect(actions.renameCheckpoint).toHaveBeenCalledWith("c1", "After");
    expect(await within(named).findByRole("alert")).toHaveTextContent("Checkpoint rename failed");
  });
});
