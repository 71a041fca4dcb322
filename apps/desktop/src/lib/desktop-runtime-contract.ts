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

/** The platform name of the hello, taken from the webview's user agent. */
export function helloPlatform(userAgent: string | undefined = globalThis.navigator?.userAgent): string {
  const agent = (userAgent ?? "").toLowerCase();
  if (agent.includes("win")) return "win32";
  if (agent.includes("linux")) return "linux";
  return "darwin";
}
