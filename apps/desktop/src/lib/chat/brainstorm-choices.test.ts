import { describe, expect, it } from "vitest";

import type { TimelineItem } from "../../stores/timeline-store";
import {
  contentMatchesBrainstormChoice,
  parseBrainstormChoices,
  visibleBrainstormSequence,
} from "./brainstorm-choices";

const question = (id: string, ts: number): TimelineItem => ({
  kind: "workflow-phase",
  phase: "brainstorm.question",
  id,
  ts,
  content: `Pick one for ${id}:\nA) Redis\nB) Postgres`,
});
const user = (id: string, ts: number, content: string): TimelineItem => ({ kind: "user-text", id, ts, content });

describe("brainstorm choices", () => {
  it("reads choice lines and leaves the rest as the prompt", () => {
    expect(parseBrainstormChoices("Which store?\r\n- A) Redis\n  b. Postgres  \n10: SQLite")).toEqual({
      prompt: "Which store?",
      choices: [
        { key: "A", label: "Redis", answer: "A) Redis" },
        { key: "b", label: "Postgres", answer: "b) Postgres" },
        { key: "10", label: "SQLite", answer: "10) SQLite" },
      ],
    });
    expect(parseBrainstormChoices("Only\nA) Redis").choices).toEqual([]);
  });

  const choices = parseBrainstormChoices("A) Redis\nB) Postgres").choices;
  it.each([
    ["b", true],
    ["B)", true],
    ["b - go with postgres", true],
    ["postgres", true],
    ["B) Postgres", true],
    ["c", false],
    ["bee", false],
  ])("answer %j matches: %s", (answer, want) => {
    expect(contentMatchesBrainstormChoice(answer, choices)).toBe(want);
  });

  it("lower-cases by Turkish rules", () => {
    const dotted = parseBrainstormChoices("I) One\nJ) Two").choices;
    expect(contentMatchesBrainstormChoice("i", dotted)).toBe(false);
  });
});

describe("visibleBrainstormSequence", () => {
  const ids = (items: readonly TimelineItem[]) => items.map((item) => item.id);

  it("shows one open choice question at a time", () => {
    const items = [question("q1", 10), question("q2", 20), question("q3", 30)];
    expect(ids(visibleBrainstormSequence(items))).toEqual(["q1"]);
    expect(ids(visibleBrainstormSequence([...items, user("u1", 40, "B")]))).toEqual(["q1", "q2", "u1"]);
  });

  it("does not count an answer sent before the question arrived", () => {
    const items = [user("u0", 5, "A"), question("q1", 10), question("q2", 20)];
    expect(ids(visibleBrainstormSequence(items))).toEqual(["u0", "q1"]);
  });

  it("never hides questions without choices, nor a single question", () => {
    const plain: TimelineItem = {
      kind: "workflow-phase",
      phase: "brainstorm.question",
      id: "p",
      ts: 1,
      content: "Why?",
    };
    const single = [question("q1", 10), plain];
    expect(visibleBrainstormSequence(single)).toBe(single);
  });
});
