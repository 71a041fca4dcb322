import { afterEach, describe, expect, it, vi } from "vitest";

import { mcpServerLabel, mcpServerTone, useMcpManagerStore, type McpServerStatus } from "../stores/mcp-manager-store";
import { installFakeBridge } from "../test/fake-bridge";
import {
  addCustomMcpServer,
  applyMcpGatewayMessage,
  handleMcpServerStart,
  handleMcpToolExecute,
  installMcpServer,
  normalizeConfig,
  toggleMcpServer,
  uninstallMcpServer,
} from "./mcp-runtime";

afterEach(() => {
  useMcpManagerStore.getState().reset();
  vi.restoreAllMocks();
});

const frames = (bridge: ReturnType<typeof installFakeBridge>) =>
  bridge.calls.filter((c) => c.cmd === "ws_send").map((c) => JSON.parse((c.args as { json: string }).json));

describe("MCP gateway messages", () => {
  it("keeps only the string members of a config and the booleans that are true", () => {
    const config = normalizeConfig({
      serverId: "s1",
      command: "npx",
      args: ["a", 1],
      env: { A: "x", B: 2 },
      source: "remote",
      trusted: "yes",
    });
    expect(config).toEqual({
      serverId: "s1",
      command: "npx",
      args: ["a"],
      env: { A: "x" },
      trusted: false,
      localApprovalGranted: false,
    });
    expect(() => normalizeConfig({ serverId: "  ", command: "npx" })).toThrow(
      "MCP server config requires serverId and command",
    );
  });

  it("reports a failed start to the gateway and on the row, without a catalog", async () => {
    const bridge = installFakeBridge((cmd) => {
      if (cmd === "mcp_start_server") throw new Error("listing failed");
      return null;
    });
    await handleMcpServerStart({ type: "mcp.server.start", data: { config: { serverId: "s1", command: "npx" } } });
    expect(frames(bridge)).toEqual([
      { type: "mcp.server.status", data: { serverId: "s1", status: "error", error: "listing failed" } },
    ]);
    expect(useMcpManagerStore.getState().servers).toMatchObject([
      { id: "s1", status: "failed", lastFailureReason: "listing failed" },
    ]);
  });

  it("answers a tool call under the top-level requestId, calling the tool with {} for null args", async () => {
    const bridge = installFakeBridge((cmd) => (cmd === "mcp_execute_tool" ? { ok: 1 } : null));
    await handleMcpToolExecute({
      type: "mcp.tool.execute",
      requestId: "q1",
      data: { serverId: "s1", toolName: "t", args: null },
    });
    expect(bridge.calls[0]).toEqual({ cmd: "mcp_execute_tool", args: { serverId: "s1", toolName: "t", args: {} } });
    expect(frames(bridge)).toEqual([
      { type: "mcp.tool.result", callId: "q1", requestId: "q1", success: true, result: { ok: 1 } },
    ]);
  });

  it("claims status and settings replies, records settings errors without claiming them", () => {
    installFakeBridge();
    const installed = {
      type: "user_settings_response",
      data: { type: "installed_mcp_servers", servers: [{ serverId: "x", enabled: false }] },
    };
    expect(applyMcpGatewayMessage(installed)).toBe(true);
    expect(useMcpManagerStore.getState().servers).toMatchObject([
      { id: "x", displayName: "x", command: "", status: "stopped" },
    ]);
    expect(
      applyMcpGatewayMessage({ type: "mcp.server.status_update", data: { serverId: "x", status: "active" } }),
    ).toBe(true);
    expect(applyMcpGatewayMessage({ type: "mcp.server.status_update", data: {} })).toBe(false);
    expect(applyMcpGatewayMessage({ type: "user_settings_error" })).toBe(false);
    expect(useMcpManagerStore.getState().error).toBe("MCP request failed");
  });
});

describe("MCP status presentation", () => {
  it.each([
    ["running", "ready", "Running"],
    ["starting", "wait", "Starting"],
    ["uninstalling", "wait", "Uninstalling"],
    ["failed", "error", "Failed"],
    ["stopped", "idle", "Stopped"],
    ["installed", "idle", "Installed"],
    ["configured", "idle", "Configured"],
  ] as const)("%s", (status: McpServerStatus, tone, label) => {
    expect([mcpServerTone(status), mcpServerLabel(status)]).toEqual([tone, label]);
  });
});

describe("MCP management requests", () => {
  const config = { serverId: "s1", command: "npx", args: [], env: {}, source: "local" as const };
  it.each([
    ["install", () => installMcpServer("s1"), "mcp_discovery.install", "install", { serverId: "s1" }],
    ["uninstall", () => uninstallMcpServer("s1"), "mcp_discovery.uninstall", "uninstall", { serverId: "s1" }],
    [
      "toggle",
      () => toggleMcpServer("s1", true),
      "mcp_discovery.toggle_server",
      "toggle",
      { serverId: "s1", enabled: true },
    ],
    ["custom", () => addCustomMcpServer(config), "mcp.custom.add", "custom", { serverId: "s1", config }],
  ])("%s marks the server busy and clears the error before sending", async (_, request, type, prefix, data) => {
    vi.spyOn(Date, "now").mockReturnValue(1700);
    useMcpManagerStore.getState().setError("old failure");
    const seenWhenSent: unknown[] = [];
    const bridge = installFakeBridge((cmd) => {
      if (cmd === "ws_send") {
        const { busyServerIds, error } = useMcpManagerStore.getState();
        seenWhenSent.push({ busyServerIds, error });
      }
      return null;
    });
    await request();
    expect(frames(bridge)).toEqual([{ type, requestId: `desktop-mcp-${prefix}-s1-1700`, data }]);
    expect(seenWhenSent).toEqual([{ busyServerIds: ["s1"], error: null }]);
  });
});
