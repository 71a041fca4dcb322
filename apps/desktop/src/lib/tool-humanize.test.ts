import { describe, expect, it } from "vitest";

import { humanizeToolActivity, summarizeCommand } from "./tool-humanize";

describe("summarizeCommand", () => {
  it.each([
    ["cd x && pwd && echo hi", "echo hi"],
    ["cd app && npm run build && echo done", "npm run build"],
    ["npm test", "npm test"],
    ["  git status  ", "git status"],
    ["a".repeat(60), `${"a".repeat(49)}…`],
    ["a".repeat(50), "a".repeat(50)],
    ["", "terminal command"],
  ])("%j gives %j", (command, want) => {
    expect(summarizeCommand(command)).toBe(want);
  });

  it("names a missing command", () => {
    expect(summarizeCommand(undefined)).toBe("terminal command");
    expect(summarizeCommand(null)).toBe("terminal command");
  });
});

describe("humanizeToolActivity", () => {
  it.each<[string, Record<string, unknown>, string, string | null]>([
    ["read_file", { file_path: "src/a.ts" }, "Read", "a.ts"],
    ["list_files", {}, "Scan", "workspace"],
    ["list_files", { path: "src" }, "Scan", "src"],
    ["search_in_files", { pattern: "x".repeat(40) }, "Search", `"${"x".repeat(29)}…"`],
    ["search_in_files", {}, "Search", null],
    ["git_status", {}, "Check git", null],
    ["git_diff", {}, "Review changes", null],
    ["update_file", { path: "a\\b.ts" }, "Edit", "b.ts"],
    ["search_replace", { path: "c.ts" }, "Replace in", "c.ts"],
    ["copy_file", { sourcePath: "a/x.ts", destinationPath: "b/y.ts" }, "Copy", "x.ts → y.ts"],
    ["move_file", { source_path: "x", destination_path: "y" }, "Move", "x → y"],
    ["move_file", { source_path: "x" }, "Move", null],
    ["create_directory", { path: "a/b" }, "New folder", "b"],
    ["delete_directory", { path: "a/b" }, "Delete folder", "b"],
    ["git_add", { files: ["a.ts", 3, "b.ts"] }, "Stage", "a.ts, b.ts"],
    ["git_add", { files: [] }, "Stage", null],
    ["git_commit", { message: "m".repeat(45) }, "Commit", `${"m".repeat(39)}…`],
    ["git_pull", {}, "Pull", "current branch"],
    ["git_push", {}, "Push", "to remote"],
    ["git_push", { remote: "origin", branch: "main" }, "Push", "origin/main"],
    ["git_push", { branch: "main" }, "Push", "main"],
    ["run_command", { cmd: "cd x && make" }, "Run", "make"],
    ["execute_command", {}, "Run", "terminal command"],
    ["foo", { path: "a" }, "foo", null],
    ["toString", {}, "toString", null],
  ])("%s %j gives %s %s", (tool, args, verb, subject) => {
    expect(humanizeToolActivity(tool, args)).toEqual({ verb, subject });
  });
});
