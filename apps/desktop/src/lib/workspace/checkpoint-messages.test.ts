import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useCheckpointStore } from "../../stores/checkpoint-store";
import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { useTimelineStore } from "../../stores/timeline-store";
import { coerceCheckpoint, handleCheckpointMessage } from "./checkpoint-messages";

const WS = "desktop:/w/app";
const record = (fields: Record<string, unknown> = {}) => ({
  id: "c1",
  workspaceId: WS,
  fileUri: "src/app.ts",
  createdAt: 1000,
  createdBy: "u",
  ...fields,
});
const list = () => useCheckpointStore.getState().checkpoints;

beforeEach(() => useSessionStore.setState({ workspace: { path: "/w/app", name: "app" } }));
afterEach(() => {
  useSessionStore.getState().reset();
  useCheckpointStore.getState().reset();
  useConnectionStore.getState().reset();
  useTimelineStore.getState().reset();
});

describe("coerceCheckpoint", () => {
  it.each([
    { name: "without createdBy", value: record({ createdBy: undefined }) },
    { name: "with an empty id", value: record({ id: "" }) },
    { name: "with a createdAt that is not a date", value: record({ createdAt: "not a date" }) },
    { name: "with an infinite createdAt", value: record({ createdAt: Infinity }) },
    { name: "that is an array", value: [record()] },
  ])("drops a record $name", ({ value }) => {
    expect(coerceCheckpoint(value)).toBeNull();
  });

  it("reads a date text as milliseconds, keeps a non-empty name and nothing else", () => {
    expect(coerceCheckpoint(record({ createdAt: "2026-01-01T00:00:00Z", name: "", extra: 1 }))).toEqual({
      id: "c1",
      workspaceId: WS,
      fileUri: "src/app.ts",
      createdAt: 1767225600000,
      createdBy: "u",
    });
    expect(coerceCheckpoint(record({ name: "Before", reverted: true }))).not.toHaveProperty("reverted");
  });
});

describe("checkpoint messages", () => {
  it("takes a created record nested or flat; drops another workspace's while one is open", () => {
    handleCheckpointMessage("checkpoint.created", { checkpoint: record() });
    handleCheckpointMessage("checkpoint.created", record({ id: "c2" }));
    handleCheckpointMessage("checkpoint.created", { checkpoint: record({ id: "c3", workspaceId: "desktop:/other" }) });
    expect(list().map((c) => c.id)).toEqual(["c1", "c2"]);

    useSessionStore.setState({ workspace: null });
    handleCheckpointMessage("checkpoint.created", record({ id: "c3", workspaceId: "desktop:/other" }));
    expect(list().map((c) => c.id)).toEqual(["c1", "c2", "c3"]);
  });

  it("keeps the revert mark over a created again, and a list answer clears it", () => {
    handleCheckpointMessage("checkpoint.created", record());
    handleCheckpointMessage("checkpoint.reverted", { id: "c1", revertedAt: 5 });
    handleCheckpointMessage("checkpoint.created", record({ name: "renamed" }));
    expect(list()).toEqual([{ ...record({ name: "renamed" }), reverted: true, revertedAt: 5 }]);

    handleCheckpointMessage("checkpoint.list.response", { checkpoints: [record(), { junk: true }] });
    expect(list()).toEqual([record()]);
  });

  it("marks a revert without a time with the current time; an unknown id changes nothing", () => {
    handleCheckpointMessage("checkpoint.created", record());
    const before = Date.now();
    handleCheckpointMessage("checkpoint.reverted", { checkpointId: "c1", revertedAt: "soon" });
    handleCheckpointMessage("checkpoint.reverted", { checkpointId: "nope" });
    expect(list()).toHaveLength(1);
    expect(list()[0]?.revertedAt).toBeGreaterThanOrEqual(before);
  });

  it("a list answer that is not an array changes nothing; an empty one empties the list", () => {
    handleCheckpointMessage("checkpoint.created", record());
    handleCheckpointMessage("checkpoint.list.response", { checkpoints: { c1: record() } });
    expect(list()).toHaveLength(1);
    handleCheckpointMessage("checkpoint.list.response", {
      checkpoints: [record({ id: "x", workspaceId: "desktop:/other" })],
    });
    expect(list()).toEqual([]);
  });

  it("renames only a known entry with a name; deletes by checkpointId or id", () => {
    handleCheckpointMessage("checkpoint.created", record());
    handleCheckpointMessage("checkpoint.created", record({ id: "c2" }));
    handleCheckpointMessage("checkpoint.renamed", { checkpointId: "c1" });
    handleCheckpointMessage("checkpoint.renamed", { checkpointId: "nope", name: "n" });
    expect(list()).toEqual([record(), record({ id: "c2" })]);
    handleCheckpointMessage("checkpoint.renamed", { checkpointId: "c1", name: "Before refactor" });
    expect(list()[0]?.name).toBe("Before refactor");

    handleCheckpointMessage("checkpoint.deleted", { checkpointId: "c1" });
    handleCheckpointMessage("checkpoint.deleted", { id: "c2" });
    expect(list()).toEqual([]);
  });

  it("shows a gateway refusal as the connection error and a timeline notice", () => {
    handleCheckpointMessage("checkpoint.error", {});
    handleCheckpointMessage("checkpoint.error", { message: "File too large" });
    expect(useConnectionStore.getState().lastError).toBe("File too large");
    expect(useTimelineStore.getState().items).toMatchObject([
      { kind: "system-notice", variant: "error", text: "Checkpoint operation failed" },
      { kind: "system-notice", variant: "error", text: "File too large" },
    ]);
  });
});
