import { describe, expect, it } from "vitest";

import { installFakeBridge } from "../test/fake-bridge";
import * as nativeIpc from "./native-ipc";

// Every native command the module wraps: all but the nine mobile preview commands.
const WRAPPED_COMMANDS = [
  "workspace_open",
  "workspace_clone_git_repo",
  "workspace_read_file",
  "workspace_write_file",
  "workspace_list_files",
  "workspace_scan_todos",
  "workspace_create_worktree",
  "workspace_remove_worktree",
  "workspace_create_checkpoint",
  "workspace_checkpoint_restore_preview",
  "workspace_checkpoint_restore_apply",
  "preview_scan_ports",
  "preview_start_tunnel",
  "preview_stop_tunnel",
  "preview_stop_all_tunnels",
  "read_dropped_file",
  "exec_tool",
  "cancel_tool",
  "chat_delete_conversation",
  "browser_create_session",
  "browser_navigate",
  "browser_screenshot",
  "browser_click",
  "browser_type",
  "browser_get_elements",
  "browser_close_session",
  "system_notify",
  "system_set_badge_count",
  "auth_login",
  "auth_register",
  "auth_forgot_password",
  "auth_oauth_complete",
  "auth_refresh",
  "auth_me",
  "auth_logout",
  "models_providers",
  "ai_preferences",
  "api_keys_list",
  "update_model_selection",
  "models_catalog",
  "chat_conversations",
  "update_usage_mode",
  "usage_summary",
  "billing_portal",
  "ws_connect",
  "ws_send",
  "ws_disconnect",
  "mcp_start_server",
  "mcp_stop_server",
  "mcp_execute_tool",
  "install_skill",
  "uninstall_skill",
  "detect_agents",
  "read_local_manifest",
  "library_request",
  "system_target_triple",
  "get_os_locale",
];

const wrappers = nativeIpc as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>;

const camelCase = (name: string) =>
  name
    .split("_")
    .map((word, i) => (i === 0 ? word : word.charAt(0).toUpperCase() + word.slice(1)))
    .join("");

describe("native command wrappers", () => {
  it("wrap 57 commands, each under its lower camel case name", async () => {
    expect(WRAPPED_COMMANDS).toHaveLength(57);
    const bridge = installFakeBridge();
    for (const command of WRAPPED_COMMANDS) {
      const wrapper = wrappers[camelCase(command)];
      expect(wrapper, command).toBeTypeOf("function");
      await wrapper!();
    }
    expect(bridge.calls.map((c) => c.cmd)).toEqual(WRAPPED_COMMANDS);
    const exported = Object.entries(nativeIpc).filter(
      ([name, value]) => typeof value === "function" && name !== "Channel",
    );
    expect(exported).toHaveLength(57);
  });

  it("send exactly the argument keys, leaving out what the caller left out", async () => {
    const bridge = installFakeBridge();
    await nativeIpc.systemNotify("Build", "Done");
    await nativeIpc.systemNotify("Build", "Done", "t-1");
    await nativeIpc.systemSetBadgeCount(null);
    await nativeIpc.systemSetBadgeCount(3);
    await nativeIpc.systemTargetTriple();
    await nativeIpc.getOsLocale();
    await nativeIpc.previewStartTunnel(3000);
    await nativeIpc.uninstallSkill("my-skill");
    expect(bridge.calls).toEqual([
      { cmd: "system_notify", args: { title: "Build", body: "Done" } },
      { cmd: "system_notify", args: { title: "Build", body: "Done", tag: "t-1" } },
      { cmd: "system_set_badge_count", args: { count: null } },
      { cmd: "system_set_badge_count", args: { count: 3 } },
      { cmd: "system_target_triple", args: {} },
      { cmd: "get_os_locale", args: {} },
      { cmd: "preview_start_tunnel", args: { port: 3000, localApproval: false } },
      { cmd: "uninstall_skill", args: { slug: "my-skill", targets: null } },
    ]);
  });

  it("pass answers and failure texts through unchanged", async () => {
    installFakeBridge((cmd) => {
      if (cmd === "ws_send") return Promise.reject("ws not connected");
      return cmd === "system_target_triple" ? "linux-x86_64" : null;
    });
    await expect(nativeIpc.systemSetBadgeCount(1)).resolves.toBeNull();
    await expect(nativeIpc.systemTargetTriple()).resolves.toBe("linux-x86_64");
    await expect(nativeIpc.wsSend("{}")).rejects.toBe("ws not connected");
  });

  it("reject rather than throw outside the desktop shell", async () => {
    let pending: Promise<unknown> | undefined;
    expect(() => {
      pending = nativeIpc.systemSetBadgeCount(2);
    }).not.toThrow();
    await expect(pending).rejects.toBeInstanceOf(Error);
  });
});
