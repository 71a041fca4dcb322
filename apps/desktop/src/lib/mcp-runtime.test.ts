import { afterEach, describe, expect, it } from "vitest";

import { useMcpManagerStore } from "../stores/mcp-manager-store";
import { installFakeBridge } from "../test/fake-bridge";
import { applyMcpGatewayMessage, handleMcpServerStart, handleMcpToolExecute, normalizeConfig } from "./mcp-runtime";

afterEach(() => useMcpManagerStore.getState().reset());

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
