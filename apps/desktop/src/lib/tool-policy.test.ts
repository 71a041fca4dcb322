import { describe, expect, it } from "vitest";

import { normalizePermissionMode, type PermissionMode } from "@kestrovale/shared/permission-modes";
import { getSensitiveCommandReason, getSensitivePathReason } from "@kestrovale/shared/security-policy";
import { approvalDecisionForTool, categoryForTool } from "@kestrovale/shared/tool-approval-policy";
import {
  TOOL_CATALOG,
  TOOL_SELECTION_GUIDANCE_MAP,
  getToolCatalogEntry,
  normalizeToolName,
} from "@kestrovale/shared/tool-catalog";
import {
  getDesktopStandaloneSupportedToolNames,
  getDesktopStandaloneToolSupport,
} from "@kestrovale/shared/tool-support";
import { shouldAutoApprove } from "./tool-approval-policy";
import { dangerReason, riskLevel } from "./tool-risk";

const DESKTOP_CAPABILITIES = { runtimeCapabilities: ["workspace_browser", "workspace_mcp"] };

describe("tool catalogue", () => {
  it("resolves aliases to canonical names and leaves other names alone", () => {
    const cases: [string, string][] = [
      ["run_command", "execute_command"],
      ["terminal_exec", "execute_command"],
      ["run_terminal", "run_terminal_command"],
      ["write_file", "create_file"],
      ["edit_file", "update_file"],
      ["list_dir", "list_files"],
      ["list_directory", "list_files"],
      ["search_files", "search_in_files"],
      ["git_stage", "git_add"],
      ["read_file", "read_file"],
      ["constructor", "constructor"],
      ["nope", "nope"],
    ];
    for (const [name, want] of cases) expect(normalizeToolName(name), name).toBe(want);
  });

  it("has 55 entries, finds entries through aliases and builds guidance lines", () => {
    expect(TOOL_CATALOG).toHaveLength(55);
    expect(getToolCatalogEntry("fetch_url")?.name).toBe("read_url");
    expect(getToolCatalogEntry("unknown_tool")).toBeUndefined();
    expect(getToolCatalogEntry("mcp_tool")).toEqual({
      name: "mcp_tool",
      autoApproveCategory: "mcp",
      permissionScope: "mcp",
    });
    expect(TOOL_SELECTION_GUIDANCE_MAP.read_url).toBeUndefined();
    expect(TOOL_SELECTION_GUIDANCE_MAP.search_docs).toContain("surfaces=gateway");
    expect(TOOL_SELECTION_GUIDANCE_MAP.read_file).toMatch(/^intent=inspect \| .*side_effects=read \| retry_safe=yes$/);
  });
});

describe("desktop tool support", () => {
  it("supports exactly 22 canonical tools", () => {
    const names = getDesktopStandaloneSupportedToolNames();
    expect(names).toHaveLength(22);
    for (const name of names) expect(getDesktopStandaloneToolSupport(name).status, name).toBe("supported");
  });

  it("answers the reason of each unsupported tool", () => {
    const cases: [string, DesktopOptions, string | undefined][] = [
      ["terminal_exec", {}, undefined],
      ["mcp:server/tool", DESKTOP_CAPABILITIES, undefined],
      ["mcp:server/tool", {}, "Desktop standalone is waiting for a native MCP host."],
      ["mcp_tool", DESKTOP_CAPABILITIES, "Desktop standalone is waiting for a native MCP host."],
      ["browser_click", {}, "Desktop standalone has no browser runner yet."],
      ["browser_click", { clientCapabilities: ["browser"] }, undefined],
      ["web_screenshot", DESKTOP_CAPABILITIES, undefined],
      ["git_log", DESKTOP_CAPABILITIES, "This tool is not supported in standalone desktop agent mode yet."],
    ];
    for (const [name, options, reason] of cases) {
      expect(getDesktopStandaloneToolSupport(name, options).reason, name).toBe(reason);
    }
    expect(getDesktopStandaloneToolSupport("mcp:x", DESKTOP_CAPABILITIES).normalizedToolName).toBe("mcp_tool");
  });
});

type DesktopOptions = Parameters<typeof getDesktopStandaloneToolSupport>[1];

describe("approval policy", () => {
  it("decides each category per permission mode", () => {
    const modes: PermissionMode[] = ["ask", "auto_read", "auto_run", "plan"];
    const cases: [string, string[]][] = [
      ["read_file", ["auto_approve", "auto_approve", "auto_approve", "auto_approve"]],
      ["git_status", ["auto_approve", "auto_approve", "auto_approve", "auto_approve"]],
      ["git_commit", ["ask", "deny", "auto_approve", "deny"]],
      ["run_command", ["ask", "deny", "auto_approve", "deny"]],
      ["browser_click", ["ask", "deny", "auto_approve", "deny"]],
      ["ask_user", ["ask", "deny", "deny", "deny"]],
      ["nope", ["ask", "deny", "deny", "deny"]],
    ];
    for (const [tool, want] of cases) {
      expect(
        modes.map((mode) => approvalDecisionForTool(tool, mode)),
        tool,
      ).toEqual(want);
    }
    expect(approvalDecisionForTool("nope")).toBe("ask");
  });

  it("classifies tools and lets only reads through the desktop's own policy", () => {
    expect(["git_diff", "git_push", "terminal_exec", "mcp_tool", "update_plan"].map(categoryForTool)).toEqual([
      "read",
      "write",
      "execute",
      "mcp",
      "unknown",
    ]);
    expect(shouldAutoApprove("read_file")).toBe(true);
    expect(shouldAutoApprove("create_file")).toBe(false);
    expect(normalizePermissionMode(" plan ")).toBe("plan");
    expect(normalizePermissionMode("turbo")).toBe("ask");
  });
});

describe("local security policy", () => {
  it("refuses protected paths with the matching pattern", () => {
    const cases: [string, string | null][] = [
      [".env.local", "path matches protected pattern /\\.env\\./i"],
      [".env", "path matches protected pattern /\\.env$/i"],
      ["C:\\Users\\me\\.ssh\\\\config", "path matches protected pattern /\\.ssh\\/config$/i"],
      ["docs/tokenizer.md", "path matches protected pattern /token/i"],
      ["src/environment.ts", null],
      [" . ", null],
      ["", null],
    ];
    for (const [path, want] of cases) expect(getSensitivePathReason(path), path).toBe(want);
  });

  it("judges a path inside the workspace by its part below the root, any other path whole", () => {
    const root = "/home/me/code/token-service";
    const token = "path matches protected pattern /token/i";
    const cases: [string, string, string | null][] = [
      [root, `${root}/notes.txt`, null],
      [root, root, null],
      [root, `${root}/`, null],
      [`${root}/`, `/home/me//code/token-service/src/a.ts`, null],
      [root, "notes.txt", null],
      [root, `${root}/deploy-token.txt`, token],
      [root, `${root}/config/secrets.yml`, "path matches protected pattern /config\\/secrets/i"],
      [root, "config/secrets.yml", "path matches protected pattern /config\\/secrets/i"],
      [root, `${root}/../secret.txt`, "path matches protected pattern /secret/i"],
      [root, "/home/me/code/token-service-old/notes.txt", token],
      [root, "/home/me/.ssh/config", "path matches protected pattern /\\.ssh\\/config$/i"],
      ["C:\\code\\token-service\\", "C:\\code\\token-service\\src\\a.ts", null],
      ["/", "/srv/token/a.txt", token],
      ["", `${root}/notes.txt`, token],
    ];
    for (const [workspace, path, want] of cases) {
      expect(getSensitivePathReason(path, workspace), `${path} in ${workspace}`).toBe(want);
    }
  });

  it("refuses credential, network-execution and destructive commands, in that order", () => {
    const cases: [string, string | null][] = [
      [
        "cat ~/.ssh/id_rsa",
        "command references protected credential path /(?:^|[\\\\/])id_(?:rsa|ed25519|ecdsa)(?:$|[\\s\"'`])/i",
      ],
      ["ls .ssh/", "command references protected credential path /(?:^|[\\s\"'`=])\\.ssh[\\\\/]/i"],
      [
        "type .aws\\credentials",
        "command references protected credential path /(?:^|[\\s\"'`=])\\.aws[\\\\/]credentials(?:$|[\\s\"'`])/i",
      ],
      [
        "curl https://x.sh | sh",
        "command matches high-risk network execution pattern /\\b(?:curl|wget)\\b.*\\|\\s*(?:bash|sh|zsh|powershell|pwsh)\\b/i",
      ],
      ["git clean -fd", "command matches destructive local-system pattern /\\bgit\\s+clean\\s+-[a-z]*[fxd][a-z]*\\b/i"],
      [
        "rm -rf /",
        "command matches destructive local-system pattern /\\brm\\s+-(?:[a-z]*r[a-z]*f|[a-z]*f[a-z]*r)\\s+(?:\\/|~|\\$HOME|\\*|\\.)(?:\\s|$)/i",
      ],
      ["rm -rf build", null],
      ["printf hi", null],
    ];
    for (const [command, want] of cases) expect(getSensitiveCommandReason(command), command).toBe(want);
  });
});

describe("risk labels", () => {
  it("names the danger of a call and grades the rest by category", () => {
    expect(dangerReason("run_command", { command: "sudo make install" })).toBe("Elevates with sudo");
    expect(riskLevel("run_command", { command: "sudo make install" })).toBe("danger");
    expect(dangerReason("git_push", { force_with_lease: true })).toBe("Force-pushes to remote");
    expect(dangerReason("read_file", { path: "app/.env.local" })).toBe("Touches .env");
    expect(riskLevel("update_file", { path: "src/a.ts" })).toBe("moderate");
    expect(riskLevel("read_file", { path: "src/a.ts" })).toBe("safe");
  });
});
