import { describe, expect, it } from "vitest";

import type { ConversationRecord } from "../../types/session";
import type { User } from "../../types/user";
import { accountLabel, chatsOfWorkspace, formatChatTime, otherRecentWorkspaces } from "./sidebar";

const chat = (id: string, workspacePath?: string): ConversationRecord => ({
  id,
  title: id,
  createdAt: 1,
  updatedAt: 1,
  messageCount: 0,
  messages: [],
  ...(workspacePath === undefined ? {} : { workspacePath }),
});

describe("chatsOfWorkspace", () => {
  const ids = (list: ConversationRecord[]) => list.map((c) => c.id);
  const many = Array.from({ length: 20 }, (_, i) => chat(`a${i}`, "/w/a"));

  it("lists at most twelve chats of the open workspace, newest first", () => {
    expect(ids(chatsOfWorkspace(many, "/w/a"))).toEqual(ids(many.slice(0, 12)));
  });

  it("leaves out other workspaces' chats and keeps chats without a workspace everywhere", () => {
    const list = [chat("other", "/w/b"), chat("loose"), chat("mine", "/w/a")];
    expect(ids(chatsOfWorkspace(list, "/w/a"))).toEqual(["loose", "mine"]);
    expect(ids(chatsOfWorkspace(list, "/w/b"))).toEqual(["other", "loose"]);
  });

  it("lists the twelve newest of all with no workspace open", () => {
    const mixed = [chat("b", "/w/b"), ...many];
    expect(ids(chatsOfWorkspace(mixed, null))).toEqual(ids(mixed.slice(0, 12)));
  });
});

describe("otherRecentWorkspaces", () => {
  it("lists at most five and never the open one", () => {
    const recent = ["a", "b", "c", "d", "e", "f"].map((n) => ({ path: `/w/${n}`, name: n }));
    // Compared by path: a renamed open workspace is still the open one.
    const open = { path: "/w/c", name: "renamed" };
    expect(otherRecentWorkspaces(recent, open).map((w) => w.name)).toEqual(["a", "b", "d", "e", "f"]);
    expect(otherRecentWorkspaces(recent, null)).toHaveLength(5);
  });
});

describe("formatChatTime", () => {
  it.each([0, -5, Number.NaN, Number.POSITIVE_INFINITY])("prints Unknown for %s", (ts) => {
    expect(formatChatTime(ts)).toBe("Unknown");
  });

  it("prints month, day, hour and minute in the webview's locale", () => {
    const ts = Date.UTC(2024, 2, 5, 9, 7);
    const want = new Date(ts).toLocaleString(undefined, {
      month: "short",
      day: "numeric",
      hour: "2-digit",
      minute: "2-digit",
    });
    expect(formatChatTime(ts)).toBe(want);
  });
});

describe("accountLabel", () => {
  const user = (fields: Partial<User>): User => ({
    id: "u1",
    email: "",
    name: "",
    role: "user",
    plan: "",
    planCode: "",
    ...fields,
  });

  it.each([
    [
      "name first",
      user({ name: "ada", email: "x@y.z", plan: "Pro" }),
      { badge: "A", name: "ada", detail: "Pro · x@y.z" },
    ],
    ["e-mail without a name", user({ email: "bob@x.io" }), { badge: "B", name: "Account", detail: "Free · bob@x.io" }],
    ["nothing known", user({}), { badge: "?", name: "Account", detail: "Free · —" }],
    ["no user", null, { badge: "?", name: "Account", detail: "Free · —" }],
  ])("%s", (_, input, want) => {
    expect(accountLabel(input)).toEqual(want);
  });
});
