import { describe, expect, it } from "vitest";

import type { SingleApproval } from "../../stores/approval-store";
import { approvalDecisionLabel, approvalIntent, approvalRisk, technicalDetails } from "./approval-presentation";

const entry = (toolName: string, toolArgs?: Record<string, unknown>, summary = toolName): SingleApproval => ({
  id: "r1",
  kind: "single",
  source: "gateway",
  toolName,
  summary,
  conversationId: "c1",
  requestedAt: 0,
  ...(toolArgs === undefined ? {} : { toolArgs }),
});

describe("approvalRisk", () => {
  it.each([
    ["read_file", "Looks safe", "green"],
    ["git_status", "Looks safe", "green"],
    ["git_push", "Changes files", "amber"],
    ["write_file", "Changes files", "amber"],
    ["terminal_exec", "Runs a command", "red"],
    ["browser_click", "Needs review", "amber"],
    ["mcp:srv:tool", "Needs review", "amber"],
  ])("%s: %s in %s", (tool, label, tone) => {
    expect(approvalRisk(tool)).toMatchObject({ label, tone });
  });
});

describe("approvalIntent", () => {
  it.each<[string, Record<string, unknown> | undefined, string, string, string]>([
    [
      "read_file",
      undefined,
      "Read a file",
      "Velk wants to open this file to understand the project.",
      "Scope: one file",
    ],
    [
      "list_files",
      { path: "." },
      "Look through project files",
      "Velk wants to see what files exist before deciding what to change.",
      "Folder: current workspace",
    ],
    [
      "list_files",
      { path: "src" },
      "Look through project files",
      "Velk wants to see what files exist before deciding what to change.",
      "Folder: src",
    ],
    ["create_file", {}, "Create a file", "Velk wants to add a new file to the workspace.", "Scope: workspace"],
    ["insert_at_line", { path: "a\\b.ts" }, "Edit b.ts", "Velk wants to update an existing file.", "File: a\\b.ts"],
    [
      "git_push",
      { remote: "origin", branch: "main" },
      "Push origin/main",
      "Velk wants to perform a Git action for this workspace.",
      "Scope: current repository",
    ],
    ["copy_file", { sourcePath: "a/x", destinationPath: "b/y" }, "Copy x → y", "copy_file", "Scope: current workspace"],
    [
      "execute_command",
      { cmd: "ls src && mkdir out" },
      "Run: mkdir out",
      "Velk wants to run a terminal command. Commands can inspect files, generate output, or make changes depending on what they do.",
      "Folder: current workspace",
    ],
    [
      "run_terminal_command",
      { script: "cat a | wc -l", working_dir: "w" },
      "Check the project structure",
      "Velk wants to scan files and references so it can understand the app before editing.",
      "Folder: w",
    ],
  ])("%s %j", (tool, args, title, detail, scope) => {
    expect(approvalIntent(entry(tool, args))).toEqual({ title, detail, scope });
  });

  it("names an edit by its summary when the arguments have no path", () => {
    expect(approvalIntent(entry("update_file", {}, "src/c.ts")).title).toBe("Edit c.ts");
  });
});

describe("technicalDetails", () => {
  it("shows only the risk without arguments", () => {
    expect(technicalDetails(entry("git_push"))).toEqual({ riskLine: "Risk: Changes files", fields: [] });
    expect(technicalDetails(entry("execute_command", { timeout: 5 }))).toEqual({
      riskLine: "Risk: Runs a command",
      fields: [{ label: "Timeout", value: "5ms" }],
    });
  });

  it("warns of a force-with-lease push and lists what git works on", () => {
    expect(
      technicalDetails(
        entry("git_push", { force_with_lease: true, remote: "origin", branch: "main", files: ["a", 1] }),
      ),
    ).toEqual({
      riskLine: "Risk: Changes files",
      warning: "Force-with-lease push can rewrite remote history. Review branch and remote before approving.",
      fields: [
        { label: "Files", value: "a" },
        { label: "Remote / branch", value: "origin / main" },
      ],
    });
    expect(technicalDetails(entry("git_commit", { message: "fix" })).fields).toEqual([
      { label: "Commit message", value: "fix" },
    ]);
  });

  it("shows paths of the other tools", () => {
    expect(technicalDetails(entry("move_file", { source_path: "a", destinationPath: "b" })).fields).toEqual([
      { label: "Source", value: "a" },
      { label: "Destination", value: "b" },
    ]);
    expect(technicalDetails(entry("update_file", { path: "a.ts", content: "x" })).fields).toEqual([
      { label: "Path", value: "a.ts" },
      { label: "Content preview", value: "x", preformatted: true },
    ]);
  });
});

describe("approvalDecisionLabel", () => {
  it.each([
    ["approved", "Approved", "positive"],
    ["executed", "Executed", "positive"],
    ["rejected", "Rejected", "negative"],
    ["timeout", "Timed out", "negative"],
    ["cancelled", "Cancelled", "negative"],
    ["failed", "Failed", "negative"],
    ["claimed", "claimed", "neutral"],
  ])("%s reads %s", (decision, label, tone) => {
    expect(approvalDecisionLabel(decision)).toEqual({ label, tone });
  });
});
