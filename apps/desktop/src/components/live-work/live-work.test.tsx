import type { Messages } from "@lingui/core";
import { act, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";

import { activateLocale, i18n } from "../../lib/i18n";
import { messages as english } from "../../locales/en/messages.po";
import { useActivityStore, type ActivityEntity, type ToolActivity } from "../../stores/activity-store";
import { useSessionStore } from "../../stores/session-store";
import { renderTranslated } from "../../test/render-translated";
import { buildInsights } from "./build-insights";
import { fileEditBadge, LiveWorkRail, LiveWorkTrailer } from "./LiveWork";
import { deriveWorkTrailerState } from "./use-work-trailer-state";
import { activeEntity, buildFileEdits, formatDuration, formatElapsed } from "./work-helpers";

let clock = 0;
const tool = (name: string, status: ToolActivity["status"], args: object, patch: Partial<ToolActivity> = {}) => {
  clock += 1;
  const entity: ToolActivity = {
    id: `tool:${clock}`,
    ts: clock,
    conversationId: "c1",
    targetSession: null,
    kind: "tool",
    toolId: String(clock),
    name,
    status,
    argsPreview: JSON.stringify(args),
    ...patch,
  };
  return entity;
};
const insights = (entities: ActivityEntity[]) => buildInsights(entities, activeEntity(entities));
const note = (entities: ActivityEntity[], label: string) => insights(entities).find((n) => n.label === label);

afterEach(() => {
  useActivityStore.getState().reset();
  useSessionStore.getState().reset();
});

describe("work state", () => {
  it("heads with a running read after a completed write, which shows as an updated file edit", () => {
    const write = tool("write_file", "completed", { path: "src/a.ts" });
    const read = tool("read_file", "running", { path: "src/b.ts" });
    const state = deriveWorkTrailerState([write, read], "en");
    expect(state.status).toContain("b.ts");
    expect(state.fileEdits).toEqual([
      { path: "src/a.ts", additions: null, deletions: null, status: "updated", verified: false, truncated: false },
    ]);
    expect(state.counters.map((c) => `${c.count} ${c.label}`)).toEqual(["1 file read", "1 edit"]);
  });

  it("reads created lines from the diff into the badge and the change note", () => {
    const write = tool(
      "write_file",
      "completed",
      { path: "src/new.ts" },
      { diffData: { operation: "create", addedLines: 12 } },
    );
    const [edit] = buildFileEdits([write]);
    expect(fileEditBadge(edit!)).toBe("+12 created");
    expect(note([write], "Change detected")?.detail).toMatch(/created, \+12 lines$/);
  });

  it("keeps one edit per path in first-seen place, the last three", () => {
    const edits = ["a", "b", "a", "c", "d"].map((p) => tool("update_file", "completed", { path: p }));
    expect(buildFileEdits(edits).map((e) => e.path)).toEqual(["b", "c", "d"]);
  });

  it.each([
    ["npm run test", true],
    ["npx tsc --noEmit", true],
    ["npm run dev", false],
    ["cat latest.txt", false],
  ])("sees %j as verification: %s", (command, seen) => {
    const run = tool("run_command", "completed", { command });
    expect(note([run], "Verification signal") !== undefined).toBe(seen);
  });

  it("raises a risk guardrail for a dangerous command and a blocker for a failed tool", () => {
    const rm = tool("run_terminal_command", "completed", { command: "rm -rf build" });
    expect(note([rm], "Risk guardrail")?.detail).toMatch(/: rm -rf build$/);
    const failed = tool("read_file", "failed", { path: "x" }, { errorMessage: "missing" });
    expect(note([failed], "Blocked")).toMatchObject({ detail: "missing", tone: "blocked" });
  });

  it("collapses notes with the same label and detail", () => {
    const update = (requestId: string): ActivityEntity => ({
      id: `activity:${requestId}`,
      ts: ++clock,
      conversationId: "c1",
      targetSession: null,
      kind: "activity-update",
      requestId,
      title: "Checks",
      items: [{ id: "1", label: "Lint", status: "completed", detail: "clean" }],
    });
    expect(insights([update("a"), update("b")]).filter((n) => n.label === "Checks")).toHaveLength(1);
  });

  it.each([
    [999, "999ms"],
    [1500, "1.5s"],
    [12_000, "12s"],
  ])("formats a duration of %i ms as %s", (ms, text) => expect(formatDuration(ms)).toBe(text));

  it("formats elapsed time in seconds and minutes, never negative", () => {
    expect(formatElapsed(0, 75_000)).toBe("1m 15s");
    expect(formatElapsed(0, 42_900)).toBe("42s");
    expect(formatElapsed(5000, 0)).toBe("0s");
  });
});

describe("live work surfaces", () => {
  it("prepares a response without activity, in the conversation's language, with no details", () => {
    useSessionStore.setState({ conversationId: "c1", conversationLocale: "tr" });
    renderTranslated(<LiveWorkTrailer startedAt={Date.now()} />);
    expect(screen.getByText("Yanıt hazırlanıyor")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Show details" })).toBeNull();
    act(() => useSessionStore.setState({ conversationLocale: "en" }));
    expect(screen.getByText("Preparing response")).toBeTruthy();
  });

  it("words counts in the form each number asks for", () => {
    useSessionStore.setState({ conversationId: "c1" });
    const run = (command: string) => tool("run_command", "completed", { command });
    for (const entity of [tool("read_file", "completed", { path: "a.ts" }), run("make"), run("make check")]) {
      useActivityStore.getState().upsert(entity);
    }
    renderTranslated(<LiveWorkTrailer startedAt={Date.now()} />);
    expect(screen.getByText("1 file read")).toBeTruthy();
    expect(screen.getByText("2 commands")).toBeTruthy();
    expect(screen.getByText(/^3 tools · \d+ notes$/)).toBeTruthy();
  });

  it("words its texts again in the language activated while it shows", async () => {
    useSessionStore.setState({ conversationId: "c1" });
    useActivityStore.getState().upsert(tool("read_file", "completed", { path: "a.ts" }));
    renderTranslated(<LiveWorkTrailer startedAt={Date.now()} />);
    expect(screen.getByText("1 file read")).toBeTruthy();

    const id = (text: string) => Object.keys(english).find((key) => JSON.stringify(english[key]).includes(text))!;
    const plural = (word: string) => [["count", "plural", { one: [word], other: [word] }]] as Messages[string];
    i18n.load("ja", { ...english, [id("files read")]: plural("ファイル読込"), [id("Agent working")]: ["作業中"] });
    try {
      await act(() => {
        i18n.activate("ja");
      });
      expect(screen.getByText("1 ファイル読込")).toBeTruthy();
      expect(screen.getByText("作業中")).toBeTruthy();
    } finally {
      await act(() => activateLocale("en"));
    }
  });

  it("turns both surfaces to 'Agent blocked' on a failed tool, and opens the details", async () => {
    useSessionStore.setState({ conversationId: "c1" });
    useActivityStore.getState().upsert(tool("read_file", "failed", { path: "x" }, { errorMessage: "missing" }));
    renderTranslated(
      <>
        <LiveWorkRail startedAt={Date.now()} />
        <LiveWorkTrailer startedAt={Date.now()} />
      </>,
    );
    expect(screen.getAllByText("Agent blocked")).toHaveLength(2);
    await userEvent.click(screen.getByRole("button", { name: "Show details" }));
    expect(screen.getByText("Work notes")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Hide details" })).toBeTruthy();
  });
});
