import { msg } from "@lingui/core/macro";
import { afterEach, describe, expect, it, vi } from "vitest";

import { activateLocale, i18n, loadedLocales, LOCALE_LOADERS } from "./i18n";
import { basename, parseToolArgsPreview, prettyToolPayload, toolDisplay, type ToolRunStatus } from "./tool-display";

afterEach(async () => {
  vi.restoreAllMocks();
  await activateLocale("en");
  loadedLocales.delete("de");
});

describe("toolDisplay", () => {
  const cases: {
    name: string;
    tool: string;
    args?: Record<string, unknown>;
    status?: ToolRunStatus;
    error?: string;
    want: Record<string, string | undefined>;
  }[] = [
    {
      name: "a pending read",
      tool: "read_file",
      args: { path: "src/a.ts" },
      status: "pending",
      want: { title: "Reading a.ts", detail: "File: src/a.ts", target: "src/a.ts" },
    },
    {
      name: "a completed read",
      tool: "read_file",
      args: { path: "src/a.ts" },
      status: "completed",
      want: { title: "Read a.ts" },
    },
    {
      name: "a read without a path",
      tool: "file_exists",
      want: { title: "Reading a file", detail: "File details are not available yet.", target: undefined },
    },
    {
      name: "a listing of the current folder",
      tool: "list_files",
      args: { path: "./" },
      want: { title: "Scanning the current folder", detail: "Folder: the current folder" },
    },
    {
      name: "a completed listing of a folder",
      tool: "list_files",
      args: { cwd: "/w/app/src" },
      status: "completed",
      want: { title: "Scanned src", detail: "Folder: /w/app/src", target: "/w/app/src" },
    },
    {
      name: "a failure without a message",
      tool: "read_file",
      args: { path: "src/a.ts" },
      status: "failed",
      want: {
        title: "Tool failed: read_file",
        detail: "The tool returned an error.",
        rawLabel: "Parameters",
        rawValue: '{\n  "path": "src/a.ts"\n}',
      },
    },
    {
      name: "a failure with its message and no arguments",
      tool: "git_push",
      status: "failed",
      error: "rejected by remote",
      want: { title: "Tool failed: git_push", detail: "rejected by remote", rawLabel: undefined },
    },
    {
      name: "a test run",
      tool: "execute_command",
      args: { command: "cd app && npm run test" },
      want: { title: "Running tests", detail: "npm run test", rawLabel: "Command", rawValue: "cd app && npm run test" },
    },
    {
      name: "a completed test run",
      tool: "execute_command",
      args: { cmd: "pnpm vitest run" },
      status: "completed",
      want: { title: "Tests completed" },
    },
    {
      name: "a type check",
      tool: "run_command",
      args: { command: "npx tsc --noEmit" },
      want: { title: "Checking TypeScript" },
    },
    { name: "lint", tool: "run_command", args: { command: "npm run lint" }, want: { title: "Checking lint rules" } },
    {
      name: "an inspection",
      tool: "run_command",
      args: { command: "grep -rn foo src" },
      want: { title: "Inspecting project files" },
    },
    {
      name: "output",
      tool: "run_terminal_command",
      args: { script: "echo hi" },
      want: { title: "Checking terminal output" },
    },
    {
      name: "git status",
      tool: "run_command",
      args: { command: "git status -s" },
      want: { title: "Checking git status" },
    },
    {
      name: "git diff",
      tool: "run_command",
      args: { command: "git diff --stat" },
      want: { title: "Reviewing local changes" },
    },
    {
      name: "any command",
      tool: "run_command",
      args: { command: "make" },
      want: { title: "Running a terminal command" },
    },
    {
      name: "a command without its text",
      tool: "execute_command",
      status: "completed",
      want: {
        title: "Terminal command completed",
        detail: "Command details are not available yet.",
        rawLabel: undefined,
      },
    },
    {
      name: "a search",
      tool: "search_in_files",
      args: { query: "x" },
      want: {
        title: "Searching project files",
        detail: "Query: x",
        rawLabel: "Parameters",
        rawValue: '{\n  "query": "x"\n}',
      },
    },
    {
      name: "a file creation",
      tool: "create_file",
      args: { filePath: "b/new.ts" },
      status: "completed",
      want: { title: "Created new.ts", detail: "File: b/new.ts", target: "b/new.ts" },
    },
    { name: "an edit", tool: "search_replace", args: { path: "c.ts" }, want: { title: "Editing c.ts" } },
    { name: "a deletion without path", tool: "delete_file", want: { title: "Deleting a file", detail: undefined } },
    {
      name: "a new folder",
      tool: "create_directory",
      args: { path: "a/b" },
      status: "completed",
      want: { title: "Created folder b", detail: "Folder: a/b" },
    },
    { name: "a folder deletion without path", tool: "delete_directory", want: { title: "Deleting folder" } },
    { name: "an unsupported tool", tool: "git_log", want: { title: "git log", rawLabel: undefined } },
  ];

  for (const c of cases) {
    it(`shows ${c.name}`, () => {
      const display = toolDisplay(c.tool, c.args, c.status, c.error);
      for (const [key, value] of Object.entries(c.want)) {
        expect(display[key as keyof typeof display], key).toBe(value);
      }
    });
  }

  it("follows the catalogue activated after it was loaded", async () => {
    const reading = msg`Reading`;
    const aFile = msg`a file`;
    vi.spyOn(LOCALE_LOADERS, "de").mockResolvedValue({ [reading.id]: ["Lese"], [aFile.id]: ["eine Datei"] });
    expect(toolDisplay("read_file").title).toBe("Reading a file");
    await activateLocale("de");
    expect(i18n.locale).toBe("de");
    expect(toolDisplay("read_file").title).toBe("Lese eine Datei");
  });
});

describe("the payload helpers", () => {
  it("shortens a long payload to its first characters and three dots", () => {
    const value = { text: "x".repeat(1300) };
    const pretty = prettyToolPayload(value);
    expect(pretty).toHaveLength(1200);
    expect(pretty).toBe(`${JSON.stringify(value, null, 2).slice(0, 1197)}...`);
    expect(prettyToolPayload("plain text")).toBe("plain text");
    expect(prettyToolPayload(null)).toBeUndefined();
    expect(prettyToolPayload(undefined)).toBeUndefined();
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(prettyToolPayload(cyclic)).toBe("[object Object]");
  });

  it("parses only a JSON object", () => {
    expect(parseToolArgsPreview('{"path":"a"}')).toEqual({ path: "a" });
    for (const text of [undefined, "", "not json", "[1]", "3", "null"]) {
      expect(parseToolArgsPreview(text), String(text)).toBeUndefined();
    }
  });

  it("takes the last non-empty segment of either separator", () => {
    expect(basename("a\\b\\c.ts")).toBe("c.ts");
    expect(basename("a/b/")).toBe("b");
    expect(basename("/")).toBe("/");
  });
});
