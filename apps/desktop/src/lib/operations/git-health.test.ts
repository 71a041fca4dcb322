import { describe, expect, it } from "vitest";

import type { GitStatusSummary } from "../../stores/git-store";
import type { McpServerEntry } from "../../stores/mcp-manager-store";
import { NOT_A_GIT_REPOSITORY } from "../git-runner";
import {
  isMcpEnabled,
  resolveGitHubAccountHealth,
  resolveGitHubMcpHealth,
  resolveLocalGitHealth,
  toErrorMessage,
} from "./git-health";

const status = (fields: Partial<GitStatusSummary>): GitStatusSummary => ({
  rawStatus: "",
  branch: "main",
  upstream: null,
  ahead: null,
  behind: null,
  staged: 0,
  unstaged: 0,
  untracked: 0,
  conflicted: 0,
  updatedAt: 0,
  ...fields,
});

const server = (fields: Partial<McpServerEntry>): McpServerEntry => ({
  id: "github",
  displayName: "GitHub",
  command: "github-mcp",
  args: [],
  status: "stopped",
  installedAt: 0,
  tools: [],
  ...fields,
});

describe("resolveLocalGitHealth", () => {
  it.each([
    ["no workspace", null, null, "boom", "No workspace", "Open a local folder before running git tools.", "idle"],
    [
      "not a repository",
      "/w",
      null,
      NOT_A_GIT_REPOSITORY,
      "Not a repo",
      "This is a local folder issue, separate from GitHub account and MCP.",
      "wait",
    ],
    ["other error", "/w", status({}), "fatal: bad object", "Needs attention", "fatal: bad object", "error"],
    ["clean", "/w", status({}), null, "main", "Working tree is clean.", "ready"],
    ["dirty", "/w", status({ staged: 2, untracked: 1 }), null, "main", "3 local changes detected.", "ready"],
    ["conflict", "/w", status({ conflicted: 1 }), null, "main", "1 local changes detected.", "error"],
    ["detached", "/w", status({ branch: null }), null, "Detached HEAD", "Working tree is clean.", "ready"],
    ["unchecked", "/w", null, null, "Unchecked", "Refresh status to detect repository state for this folder.", "idle"],
  ] as const)("%s", (_, path, gitStatus, error, word, detail, tone) => {
    expect(resolveLocalGitHealth(path, gitStatus, error)).toEqual({
      title: "Local workspace Git",
      status: word,
      detail,
      tone,
    });
  });
});

describe("resolveGitHubAccountHealth", () => {
  it.each([
    ["loading wins", { connected: true, login: "x", repoCount: 1 }, "e", true, "Checking", "wait"],
    ["failed check", null, "Token expired", false, "Needs attention", "error"],
    ["connected", { connected: true, login: "octo", repoCount: 4 }, null, false, "octo", "ready"],
    ["not connected", { connected: false, login: null, repoCount: 0 }, null, false, "Not connected", "wait"],
    ["before any check", null, null, false, "Unchecked", "idle"],
  ] as const)("%s", (_, connection, error, loading, word, tone) => {
    const health = resolveGitHubAccountHealth(connection, error, loading);
    expect([health.title, health.status, health.tone]).toEqual(["GitHub account", word, tone]);
  });

  it("names the repository count when the gateway gives one, else the plain access line", () => {
    expect(resolveGitHubAccountHealth({ connected: true, login: "o", repoCount: 4 }, null, false).detail).toBe(
      "4 repositories available through Gateway.",
    );
    const withoutCount = { connected: true, login: null } as unknown as { connected: true; login: null; repoCount: 0 };
    expect(resolveGitHubAccountHealth(withoutCount, null, false)).toMatchObject({
      status: "Connected",
      detail: "Repository API access is available through Gateway.",
    });
    expect(resolveGitHubAccountHealth(null, "Token expired", false).detail).toBe("Token expired");
  });
});

describe("resolveGitHubMcpHealth", () => {
  const NOT_NEGOTIATED = "This Desktop session has not negotiated workspace_mcp.";
  const OFFICIAL_RUNNING = "Official GitHub MCP server is available to the Desktop runtime.";
  const LAUNCHING = "Runtime is launching the official GitHub MCP server.";
  const START_WHEN_NEEDED = "Start the server when repository tools need GitHub API access.";
  const INSTALL_FROM_PANEL = "Install GitHub from MCP servers after connecting GitHub.";

  it.each([
    ["not enabled", false, server({ status: "running" }), null, "Unavailable", "idle", NOT_NEGOTIATED],
    ["running", true, server({ status: "running" }), null, "Running", "ready", OFFICIAL_RUNNING],
    ["starting", true, server({ status: "starting" }), null, "Starting", "wait", LAUNCHING],
    ["stopped", true, server({ status: "stopped" }), null, "Installed", "wait", START_WHEN_NEEDED],
    ["installed", true, server({ status: "installed" }), null, "Installed", "wait", START_WHEN_NEEDED],
    ["missing with error", true, null, "spawn failed", "Not installed", "error", INSTALL_FROM_PANEL],
    ["missing without error", true, null, null, "Not installed", "idle", INSTALL_FROM_PANEL],
  ] as const)("%s", (_, enabled, entry, error, word, tone, detail) => {
    const health = resolveGitHubMcpHealth(enabled, entry, error);
    expect(health).toEqual({ title: "GitHub MCP", status: word, detail, tone });
  });

  it("explains a failed start by its reason, else the MCP error, else a fixed line", () => {
    const failed = (reason?: string) => server({ status: "failed", lastFailureReason: reason });
    expect(resolveGitHubMcpHealth(true, failed("exit 1"), "mcp down").detail).toBe("exit 1");
    expect(resolveGitHubMcpHealth(true, failed(), "mcp down").detail).toBe("mcp down");
    expect(resolveGitHubMcpHealth(true, failed(), null).detail).toBe("GitHub MCP could not start.");
  });

  it("counts MCP as enabled by either client feature", () => {
    expect([isMcpEnabled({ mcp: true }), isMcpEnabled({ workspace_mcp: true }), isMcpEnabled({ mcp: false })]).toEqual([
      true,
      true,
      false,
    ]);
  });
});

describe("toErrorMessage", () => {
  it.each([
    [new Error("bad"), "bad"],
    [new Error(""), "fallback"],
    ["text", "text"],
    ["", "fallback"],
    [42, "fallback"],
  ])("%s", (error, expected) => {
    expect(toErrorMessage(error, "fallback")).toBe(expected);
  });
});
