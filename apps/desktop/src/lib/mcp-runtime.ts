// The gateway's MCP messages: it tells the desktop when to start and stop a server and which
// tool to call, and keeps the user's server list, which it reports back in status and settings
// messages. The desktop answers with status, catalog and tool-result messages.
import {
  useMcpManagerStore,
  type McpAvailableServerEntry,
  type McpServerEntry,
  type McpServerStatus,
  type McpToolDescriptor,
} from "../stores/mcp-manager-store";
import { mcpExecuteTool, mcpStartServer, mcpStopServer, type McpServerConfig } from "../types/native-ipc";
import { errorMessage } from "./app/error-text";
import { isJsonObject, readTextList, type JsonObject } from "./gateway/gateway-message";
import { sendWorkspaceRuntimeMessage } from "./gateway/gateway-send";

const MISSING_CONFIG = "Missing MCP server config";
const CONFIG_NEEDS_ID = "MCP server config requires serverId and command";
const STOP_NEEDS_ID = "Missing serverId in mcp.server.stop payload";
const REQUEST_FAILED = "MCP request failed";

/** A text counts when it is not blank; it is then used as given. */
function usable(value: unknown): string | null {
  return typeof value === "string" && value.trim() !== "" ? value : null;
}

function payloadOf(message: JsonObject): JsonObject {
  if (isJsonObject(message.data)) return message.data;
  if (isJsonObject(message.payload)) return message.payload;
  return message;
}

export function normalizeConfig(raw: unknown): McpServerConfig {
  if (!isJsonObject(raw)) throw new Error(MISSING_CONFIG);
  const serverId = usable(raw.serverId);
  const command = usable(raw.command);
  if (serverId === null || command === null) throw new Error(CONFIG_NEEDS_ID);
  const env = isJsonObject(raw.env)
    ? Object.fromEntries(Object.entries(raw.env).filter((e): e is [string, string] => typeof e[1] === "string"))
    : {};
  const config: McpServerConfig = { serverId, command, args: readTextList(raw.args), env };
  if (raw.source === "catalog" || raw.source === "allowlist" || raw.source === "local") config.source = raw.source;
  config.trusted = raw.trusted === true;
  config.localApprovalGranted = raw.localApprovalGranted === true;
  return config;
}

function describeTools(tools: unknown): McpToolDescriptor[] {
  if (!Array.isArray(tools)) return [];
  return tools.flatMap((tool) => {
    const name = isJsonObject(tool) ? usable(tool.name) : null;
    if (name === null) return [];
    const description = usable((tool as JsonObject).description);
    return [description === null ? { name, requiresApproval: true } : { name, description, requiresApproval: true }];
  });
}

export async function handleMcpServerStart(message: JsonObject): Promise<void> {
  const config = normalizeConfig(payloadOf(message).config);
  const { serverId, command, args } = config;
  const store = useMcpManagerStore.getState();
  const base = { displayName: serverId, command, args, installedAt: Date.now(), tools: [] };
  store.upsert({ ...base, id: serverId, status: "starting" });
  try {
    const result = await mcpStartServer(config);
    const now = Date.now();
    useMcpManagerStore.getState().upsert({
      ...base,
      id: result.serverId,
      displayName: result.serverId,
      status: "running",
      installedAt: now,
      lastStartedAt: now,
      tools: describeTools(result.catalog?.tools),
    });
    await sendWorkspaceRuntimeMessage({ type: "mcp.server.catalog", data: { ...result } });
    await sendWorkspaceRuntimeMessage({ type: "mcp.server.status", data: { serverId, status: "running" } });
  } catch (error) {
    const text = errorMessage(error);
    useMcpManagerStore.getState().setStatus(serverId, "failed", text);
    await sendWorkspaceRuntimeMessage({ type: "mcp.server.status", data: { serverId, status: "error", error: text } });
  }
}

export async function handleMcpServerStop(message: JsonObject): Promise<void> {
  const serverId = usable(payloadOf(message).serverId);
  if (serverId === null) throw new Error(STOP_NEEDS_ID);
  try {
    await mcpStopServer(serverId);
    useMcpManagerStore.getState().setStatus(serverId, "stopped");
    await sendWorkspaceRuntimeMessage({ type: "mcp.server.status", data: { serverId, status: "stopped" } });
  } catch (error) {
    const text = errorMessage(error);
    useMcpManagerStore.getState().setStatus(serverId, "failed", text);
    await sendWorkspaceRuntimeMessage({ type: "mcp.server.status", data: { serverId, status: "error", error: text } });
  }
}

export async function handleMcpToolExecute(message: JsonObject): Promise<void> {
  const payload = payloadOf(message);
  const serverId = usable(payload.serverId);
  const toolName = usable(payload.toolName);
  const callId =
    usable(payload.callId) ?? usable(payload.requestId) ?? usable(message.callId) ?? usable(message.requestId);
  if (serverId === null || toolName === null || callId === null) return;
  const args = payload.args === null || payload.args === undefined ? {} : payload.args;
  try {
    const result = await mcpExecuteTool(serverId, toolName, args);
    await sendWorkspaceRuntimeMessage({ type: "mcp.tool.result", callId, requestId: callId, success: true, result });
  } catch (error) {
    await sendWorkspaceRuntimeMessage({
      type: "mcp.tool.result",
      callId,
      requestId: callId,
      success: false,
      error: errorMessage(error),
    });
  }
}

/** Asks the gateway for the installed and the available servers; a failed send is ignored. */
export function requestMcpHydration(): Promise<void> {
  const now = Date.now();
  return Promise.all([
    sendWorkspaceRuntimeMessage({
      type: "mcp_discovery.get_installed",
      requestId: `desktop-mcp-installed-${now}`,
      data: {},
    }),
    sendWorkspaceRuntimeMessage({
      type: "mcp_discovery.get_available",
      requestId: `desktop-mcp-available-${now}`,
      data: {},
    }),
  ]).then(() => {});
}

/** Marks the server busy and clears the store error, then sends one management request. */
function sendManagementRequest(type: string, serverId: string, prefix: string, data: JsonObject): Promise<void> {
  const store = useMcpManagerStore.getState();
  store.setBusy(serverId, true);
  store.setError(null);
  return sendWorkspaceRuntimeMessage({ type, requestId: `desktop-mcp-${prefix}-${serverId}-${Date.now()}`, data });
}

/** Asks the gateway to install a marketplace server; the gateway then starts it. */
export function installMcpServer(serverId: string): Promise<void> {
  return sendManagementRequest("mcp_discovery.install", serverId, "install", { serverId });
}

export function uninstallMcpServer(serverId: string): Promise<void> {
  return sendManagementRequest("mcp_discovery.uninstall", serverId, "uninstall", { serverId });
}

/** Asks the gateway to enable or disable a server; it starts or stops it on the desktop in turn. */
export function toggleMcpServer(serverId: string, enabled: boolean): Promise<void> {
  return sendManagementRequest("mcp_discovery.toggle_server", serverId, "toggle", { serverId, enabled });
}

export function addCustomMcpServer(config: McpServerConfig): Promise<void> {
  return sendManagementRequest("mcp.custom.add", config.serverId, "custom", {
    serverId: config.serverId,
    config: { ...config },
  });
}

function hydrate(): void {
  void requestMcpHydration().catch(() => {});
}

function serverStatus(record: JsonObject): McpServerStatus {
  if (record.status === "running" || record.status === "active") return "running";
  if (record.status === "error" || record.status === "failed") return "failed";
  if (record.enabled === false) return "stopped";
  return record.installed === true ? "installed" : "configured";
}

export function normalizeInstalledServer(record: unknown): McpServerEntry | null {
  if (!isJsonObject(record)) return null;
  const id = usable(record.id) ?? usable(record.serverId);
  if (id === null) return null;
  const config = isJsonObject(record.config) ? record.config : {};
  const args = readTextList(record.args);
  const catalog = isJsonObject(record.catalog) && Array.isArray(record.catalog.tools) ? record.catalog.tools : null;
  const entry: McpServerEntry = {
    id,
    displayName: usable(record.name) ?? usable(record.displayName) ?? id,
    command: usable(record.command) ?? usable(config.command) ?? "",
    args: args.length > 0 ? args : readTextList(config.args),
    status: serverStatus(record),
    installedAt: Date.now(),
    tools: describeTools(catalog ?? config.tools),
  };
  const failure = usable(record.error) ?? usable(config.lastError);
  if (failure !== null) entry.lastFailureReason = failure;
  return entry;
}

export function normalizeAvailableServer(record: unknown): McpAvailableServerEntry | null {
  if (!isJsonObject(record)) return null;
  const id = usable(record.id) ?? usable(record.name);
  if (id === null) return null;
  const entry: McpAvailableServerEntry = { id, displayName: usable(record.displayName) ?? usable(record.name) ?? id };
  const description = usable(record.description);
  const command = usable(record.command);
  if (description !== null) entry.description = description;
  if (command !== null) entry.command = command;
  entry.args = readTextList(record.args);
  if (typeof record.toolCount === "number") entry.toolCount = record.toolCount;
  else if (isJsonObject(record.catalog) && Array.isArray(record.catalog.tools)) {
    entry.toolCount = record.catalog.tools.length;
  }
  return entry;
}

const present = <T>(entries: (T | null)[]): T[] => entries.filter((e): e is T => e !== null);

function applySettingsResponse(payload: JsonObject): boolean {
  const store = useMcpManagerStore.getState();
  const serverId = usable(payload.serverId);
  switch (payload.type) {
    case "installed_mcp_servers":
    case "available_mcp_servers": {
      if (!Array.isArray(payload.servers)) return false;
      if (payload.type === "installed_mcp_servers") {
        store.setInstalled(present(payload.servers.map(normalizeInstalledServer)));
      } else {
        store.setAvailable(present(payload.servers.map(normalizeAvailableServer)));
      }
      store.setError(null);
      return true;
    }
    case "mcp_server_installed": {
      const entry = normalizeInstalledServer(payload.server);
      if (entry !== null) {
        store.upsert({ ...entry, status: "starting" });
        store.setBusy(entry.id, false);
      }
      hydrate();
      return true;
    }
    case "mcp_server_toggled":
    case "mcp_server_uninstalled":
      if (serverId !== null) {
        if (payload.type === "mcp_server_uninstalled") store.remove(serverId);
        else store.setStatus(serverId, payload.enabled === true ? "starting" : "stopped");
        store.setBusy(serverId, false);
      }
      hydrate();
      return true;
    default:
      return false;
  }
}

function settingsErrorText(error: unknown): string {
  const nested = isJsonObject(error) ? usable(error.message) : null;
  return usable(error) ?? nested ?? REQUEST_FAILED;
}

/** The gateway's MCP status and settings messages that `applyMcpGatewayMessage` reads. */
export const MCP_GATEWAY_MESSAGE_TYPES: readonly string[] = [
  "user_settings_error",
  "mcp.custom.added",
  "mcp.server.status_update",
  "mcp.server.catalog_updated",
  "user_settings_response",
];

/** Applies the gateway's MCP status and settings messages; true when the message is consumed. */
export function applyMcpGatewayMessage(message: JsonObject): boolean {
  const payload = payloadOf(message);
  const store = useMcpManagerStore.getState();
  const serverId = usable(payload.serverId);
  switch (message.type) {
    case "user_settings_error":
      store.setError(settingsErrorText(message.error));
      return false;
    case "mcp.custom.added":
      if (serverId === null) return false;
      store.setStatus(serverId, "starting");
      store.setBusy(serverId, false);
      hydrate();
      return true;
    case "mcp.server.status_update": {
      if (serverId === null) return false;
      const status = payload.status === "running" ? "running" : payload.status === "error" ? "failed" : "stopped";
      store.setStatus(serverId, status, usable(payload.error) ?? undefined);
      store.setBusy(serverId, false);
      return true;
    }
    case "mcp.server.catalog_updated":
      hydrate();
      return true;
    case "user_settings_response":
      return applySettingsResponse(payload);
    default:
      return false;
  }
}
