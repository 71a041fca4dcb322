// What this desktop runtime offers the gateway, as declared in the hello and read by the tool
// executor as the runtime's own capabilities.
export const DESKTOP_RUNTIME_CAPABILITIES = [
  "workspace_files",
  "workspace_search",
  "workspace_terminal",
  "workspace_git",
  "workspace_preview",
  "workspace_browser",
  "workspace_mcp",
] as const;

/** The client capabilities the desktop declares in its hello, in the hello's order. */
export const DESKTOP_CLIENT_CAPABILITIES = [
  "chat",
  "stream",
  "plan_mode",
  "tool_approval",
  "batch_approval",
  "terminal",
  "brainstorm",
  "tdd",
  "verification",
  "cascade",
  "checkpoint",
  "cloud_agent",
  "file_diff",
  "preview",
  "browser",
  "mcp",
] as const;

/** A capability the desktop does not offer yet, shown apart in the readiness panel. */
export const DEFERRED_CLIENT_CAPABILITIES = ["inline_edit"] as const;

/** The platform name of the hello, taken from the webview's user agent. */
export function helloPlatform(userAgent: string | undefined = globalThis.navigator?.userAgent): string {
  const agent = (userAgent ?? "").toLowerCase();
  if (agent.includes("win")) return "win32";
  if (agent.includes("linux")) return "linux";
  return "darwin";
}
