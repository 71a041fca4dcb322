// Which tools this desktop runs by itself. Browser and MCP tools depend on the runtime
// capabilities the caller passes; every other tool must be on the supported list.
import { normalizeToolName } from "./tool-catalog";

const SUPPORTED_TOOL_NAMES: readonly string[] = [
  "read_file",
  "get_file_info",
  "file_exists",
  "create_file",
  "update_file",
  "list_files",
  "search_in_files",
  "execute_command",
  "run_terminal_command",
  "git_status",
  "git_diff",
  "git_add",
  "git_commit",
  "git_pull",
  "git_push",
  "search_replace",
  "insert_at_line",
  "delete_file",
  "copy_file",
  "move_file",
  "create_directory",
  "delete_directory",
];

const NO_MCP_HOST = "Desktop standalone is waiting for a native MCP host.";
const NO_BROWSER_RUNNER = "Desktop standalone has no browser runner yet.";
const NOT_SUPPORTED = "This tool is not supported in standalone desktop agent mode yet.";

const UNSUPPORTED_REASONS: Readonly<Record<string, string>> = {
  web_screenshot: "Desktop standalone has no web screenshot runner yet.",
  mcp_tool: NO_MCP_HOST,
};

export interface DesktopStandaloneToolSupport {
  toolName: string;
  normalizedToolName: string;
  status: "supported" | "unsupported";
  reason?: string;
}

export interface DesktopToolSupportOptions {
  runtimeCapabilities?: readonly string[];
  clientCapabilities?: readonly string[];
}

function answer(toolName: string, normalizedToolName: string, reason?: string): DesktopStandaloneToolSupport {
  if (reason === undefined) return { toolName, normalizedToolName, status: "supported" };
  return { toolName, normalizedToolName, status: "unsupported", reason };
}

export function getDesktopStandaloneToolSupport(
  toolName: string,
  options: DesktopToolSupportOptions = {},
): DesktopStandaloneToolSupport {
  const runtime = options.runtimeCapabilities ?? [];
  const client = options.clientCapabilities ?? [];
  if (toolName.startsWith("mcp:")) {
    return answer(toolName, "mcp_tool", runtime.includes("workspace_mcp") ? undefined : NO_MCP_HOST);
  }
  const normalized = normalizeToolName(toolName);
  if (normalized.startsWith("browser_") || normalized === "web_screenshot") {
    const runs = runtime.includes("workspace_browser") || client.includes("browser");
    return answer(toolName, normalized, runs ? undefined : NO_BROWSER_RUNNER);
  }
  if (SUPPORTED_TOOL_NAMES.includes(normalized)) return answer(toolName, normalized);
  return answer(toolName, normalized, UNSUPPORTED_REASONS[normalized] ?? NOT_SUPPORTED);
}

export function isToolSupportedOnDesktopStandalone(toolName: string, options: DesktopToolSupportOptions = {}): boolean {
  return getDesktopStandaloneToolSupport(toolName, options).status === "supported";
}

export function getDesktopStandaloneSupportedToolNames(): string[] {
  return [...SUPPORTED_TOOL_NAMES];
}
