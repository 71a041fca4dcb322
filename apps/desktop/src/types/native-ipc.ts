// Typed wrappers of the native commands: one function per command, named after it in lower camel
// case, sending the command's argument keys and handing back the shell's promise unchanged. No
// wrapper checks the shape of an answer; the types describe what the native side writes.
import { Channel, invoke } from "../lib/native-bridge";
import type { User } from "./user";

export { Channel };

// ---------------------------------------------------------------------------------------------
// Workspace files, TODO scan, worktrees, checkpoints

export interface WorkspaceInfo {
  path: string;
  name: string;
}

export interface CloneGitRepoArgs {
  cloneUrl: string;
  name: string;
}

export interface ListFilesOpts {
  maxDepth?: number;
  exclude?: string[];
}

export interface FileEntry {
  path: string;
  relPath: string;
  name: string;
  kind: "file" | "directory";
  size: number | null;
  mtime: number;
}

export type TodoType = "TODO" | "FIXME" | "HACK" | "NOTE";

export interface TodoScanItem {
  text: string;
  fileUri: string;
  line: number;
  type: TodoType;
  relativePath: string;
  column: number | null;
  sourceLine: string;
  assignee: string | null;
  language: string | null;
  lastModifiedAt: string;
  ageDays: number;
  freshness: "fresh" | "recent" | "aging" | "stale";
  riskScore: number;
  riskLevel: "low" | "medium" | "high" | "critical";
}

export interface TodoScanSummary {
  total: number;
  scannedFiles: number;
  matchedFiles: number;
  durationMs: number;
  lastScanAt: string;
  byType: Record<TodoType, number>;
  byAssignee: Record<string, number>;
  highRiskCount: number;
  staleCount: number;
}

export interface TodoScanResult {
  todos: TodoScanItem[];
  summary: TodoScanSummary;
}

export interface WorkspaceWorktreeCreateArgs {
  branchName: string;
  baseRef?: string;
  path?: string;
}

export interface WorkspaceWorktreeRemoveArgs {
  path: string;
}

export interface WorkspaceWorktreeResult {
  path: string;
  branchName: string;
  baseRef: string;
}

export interface WorkspaceCheckpointCreateArgs {
  worktreePath?: string;
}

export interface WorkspaceCheckpointResult {
  refSha: string;
}

export interface WorkspaceCheckpointRestorePreviewArgs {
  refSha: string;
  worktreePath?: string;
}

export interface WorkspaceCheckpointRestorePreviewResult {
  baseRef: string;
  targetRef: string;
  diff: string;
  changedFiles: string[];
  truncated: boolean;
}

export interface WorkspaceCheckpointRestoreApplyArgs {
  diff: string;
  worktreePath: string;
}

export interface WorkspaceCheckpointRestoreApplyResult {
  preApplyRef: string;
  postApplyRef: string;
  changedFiles: string[];
}

export const workspaceOpen = () => invoke<WorkspaceInfo | null>("workspace_open");

export const workspaceCloneGitRepo = (args: CloneGitRepoArgs) =>
  invoke<WorkspaceInfo | null>("workspace_clone_git_repo", { args });

export const workspaceReadFile = (workspace: string, path: string) =>
  invoke<string>("workspace_read_file", { workspace, path });

export const workspaceWriteFile = (workspace: string, path: string, content: string) =>
  invoke<void>("workspace_write_file", { workspace, path, content });

export const workspaceListFiles = (workspace: string, opts?: ListFilesOpts | null) =>
  invoke<FileEntry[]>("workspace_list_files", { workspace, opts });

export const workspaceScanTodos = (workspace: string) => invoke<TodoScanResult>("workspace_scan_todos", { workspace });

export const workspaceCreateWorktree = (workspace: string, args: WorkspaceWorktreeCreateArgs) =>
  invoke<WorkspaceWorktreeResult>("workspace_create_worktree", { workspace, args });

export const workspaceRemoveWorktree = (workspace: string, args: WorkspaceWorktreeRemoveArgs) =>
  invoke<WorkspaceWorktreeResult>("workspace_remove_worktree", { workspace, args });

export const workspaceCreateCheckpoint = (workspace: string, args: WorkspaceCheckpointCreateArgs) =>
  invoke<WorkspaceCheckpointResult>("workspace_create_checkpoint", { workspace, args });

export const workspaceCheckpointRestorePreview = (workspace: string, args: WorkspaceCheckpointRestorePreviewArgs) =>
  invoke<WorkspaceCheckpointRestorePreviewResult>("workspace_checkpoint_restore_preview", {
    workspace,
    args,
  });

export const workspaceCheckpointRestoreApply = (workspace: string, args: WorkspaceCheckpointRestoreApplyArgs) =>
  invoke<WorkspaceCheckpointRestoreApplyResult>("workspace_checkpoint_restore_apply", {
    workspace,
    args,
  });

// ---------------------------------------------------------------------------------------------
// Local preview ports and tunnels

export interface PreviewDetectedPort {
  port: number;
  name: string;
  status: "running" | "closed";
  framework?: string;
  title?: string;
}

export interface PreviewScanResult {
  ports: PreviewDetectedPort[];
  localIp: string;
  hostname: string;
  timestamp: string;
}

export interface PreviewTunnelInfo {
  port: number;
  url: string;
  status: "active" | "starting" | "stopped" | "error";
  startedAt: string;
  pid?: number;
}

export interface PreviewTunnelResult {
  success: boolean;
  tunnel?: PreviewTunnelInfo;
  error?: string;
}

export interface PreviewStartTunnelOptions {
  localApproval?: boolean;
}

export const previewScanPorts = () => invoke<PreviewScanResult>("preview_scan_ports");

export const previewStartTunnel = (port: number, options: PreviewStartTunnelOptions = {}) =>
  invoke<PreviewTunnelResult>("preview_start_tunnel", {
    port,
    localApproval: options.localApproval === true,
  });

export const previewStopTunnel = (port: number) => invoke<boolean>("preview_stop_tunnel", { port });

export const previewStopAllTunnels = () => invoke<void>("preview_stop_all_tunnels");

// ---------------------------------------------------------------------------------------------
// Dropped files

export interface DroppedFilePayload {
  path: string;
  name: string;
  size: number;
  /** The file's bytes in standard Base64. */
  content: string;
}

export const readDroppedFile = (path: string) => invoke<DroppedFilePayload>("read_dropped_file", { path });

// ---------------------------------------------------------------------------------------------
// Tool execution

export interface ToolExecResult {
  success: boolean;
  result?: unknown;
  error?: string;
}

export const execTool = (workspace: string, name: string, args: Record<string, unknown>, requestId = "") =>
  invoke<ToolExecResult>("exec_tool", { workspace, name, args, requestId });

export const cancelTool = (requestId: string) => invoke<ToolExecResult>("cancel_tool", { requestId });

// ---------------------------------------------------------------------------------------------
// Conversation deletion

export const chatDeleteConversation = (gatewayUrl: string, accessToken: string, conversationId: string) =>
  invoke<void>("chat_delete_conversation", { gatewayUrl, accessToken, conversationId });

// ---------------------------------------------------------------------------------------------
// Browser automation

export type BrowserCommandResult = ToolExecResult;

export interface BrowserCreateSessionArgs {
  url?: string | null;
  headless?: boolean | null;
  browserType?: string | null;
}

export interface BrowserNavigateArgs {
  sessionId: string;
  url: string;
}

export interface BrowserScreenshotArgs {
  sessionId: string;
  fullPage?: boolean | null;
}

export interface BrowserClickArgs {
  sessionId: string;
  selector: string;
}

export interface BrowserTypeArgs {
  sessionId: string;
  selector: string;
  text: string;
}

export interface BrowserGetElementsArgs {
  sessionId: string;
  goal?: string | null;
}

export interface BrowserCloseSessionArgs {
  sessionId: string;
}

export const browserCreateSession = (args: BrowserCreateSessionArgs) =>
  invoke<BrowserCommandResult>("browser_create_session", { args });

export const browserNavigate = (args: BrowserNavigateArgs) =>
  invoke<BrowserCommandResult>("browser_navigate", { args });

export const browserScreenshot = (args: BrowserScreenshotArgs) =>
  invoke<BrowserCommandResult>("browser_screenshot", { args });

export const browserClick = (args: BrowserClickArgs) => invoke<BrowserCommandResult>("browser_click", { args });

export const browserType = (args: BrowserTypeArgs) => invoke<BrowserCommandResult>("browser_type", { args });

export const browserGetElements = (args: BrowserGetElementsArgs) =>
  invoke<BrowserCommandResult>("browser_get_elements", { args });

export const browserCloseSession = (args: BrowserCloseSessionArgs) =>
  invoke<BrowserCommandResult>("browser_close_session", { args });

// ---------------------------------------------------------------------------------------------
// System: notification and badge

export const systemNotify = (title: string, body: string, tag?: string) =>
  invoke<void>("system_notify", { title, body, tag });

export const systemSetBadgeCount = (count: number | null) => invoke<void>("system_set_badge_count", { count });

// ---------------------------------------------------------------------------------------------
// Account, models, preferences, API keys, conversations, usage, billing

export interface DesktopLoginResponse {
  accessToken: string;
  refreshToken?: string | null;
  user: User;
}

export interface DesktopRefreshResponse {
  accessToken: string;
  refreshToken?: string | null;
}

export interface ProviderModelEntry {
  value: string;
  label: string;
  category?: string | null;
}

export type UnavailableReason = "no_gateway_key" | "no_user_key" | "client_unsupported";

/**
 * A provider as the model pickers show it. The native "models_providers" answer fills the first
 * five fields; the API client adds the catalogue's availability fields when it maps a catalogue
 * entry.
 */
export interface ProviderInfo {
  provider: string;
  displayName: string;
  isEnabled: boolean;
  defaultModel: string;
  models: ProviderModelEntry[];
  globallyEnabled?: boolean;
  userConfigured?: boolean;
  unavailableReason?: UnavailableReason;
}

export interface DesktopProvidersResponse {
  providers: ProviderInfo[];
}

export interface DesktopCatalogModelEntry {
  id: string;
  name: string;
  contextWindow?: number;
  defaultForProvider?: boolean;
}

export interface DesktopCatalogProviderEntry {
  provider: string;
  displayName: string;
  globallyEnabled: boolean;
  userConfigured: boolean;
  clientSupported: boolean;
  unavailableReason?: UnavailableReason;
  models: DesktopCatalogModelEntry[];
}

export interface DesktopProviderCatalogSnapshot {
  clientRole: string;
  defaultProvider: string;
  defaultModel: string;
  providers: DesktopCatalogProviderEntry[];
}

export interface DesktopAIPreferences {
  aiProvider?: string;
  aiModel?: string;
  usageMode?: "SAAS" | "BYOK" | (string & {});
}

export interface DesktopApiKeyEntry {
  provider: string;
  masked?: string;
  createdAt?: string;
  updatedAt?: string;
}

export interface DesktopApiKeysResponse {
  apiKeys: DesktopApiKeyEntry[];
}

export const authLogin = (gatewayUrl: string, email: string, password: string) =>
  invoke<DesktopLoginResponse>("auth_login", { gatewayUrl, email, password });

export const authRegister = (
  gatewayUrl: string,
  email: string,
  password: string,
  name: string,
  phoneNumber: string,
  countryCode: string,
  language: string | undefined,
  termsAccepted: true,
) =>
  invoke<DesktopLoginResponse>("auth_register", {
    gatewayUrl,
    email,
    password,
    name,
    phoneNumber,
    countryCode,
    language,
    termsAccepted,
  });

export const authForgotPassword = (gatewayUrl: string, email: string) =>
  invoke<void>("auth_forgot_password", { gatewayUrl, email });

export const authOauthComplete = (gatewayUrl: string, state: string, provider: string, pollingToken: string) =>
  invoke<DesktopLoginResponse>("auth_oauth_complete", { gatewayUrl, state, provider, pollingToken });

export const authRefresh = (gatewayUrl: string) => invoke<DesktopRefreshResponse>("auth_refresh", { gatewayUrl });

export const authMe = (gatewayUrl: string, accessToken: string) => invoke<User>("auth_me", { gatewayUrl, accessToken });

export const authLogout = (gatewayUrl: string, accessToken?: string | null) =>
  invoke<void>("auth_logout", { gatewayUrl, accessToken });

export const modelsProviders = (gatewayUrl: string, accessToken: string) =>
  invoke<DesktopProvidersResponse>("models_providers", { gatewayUrl, accessToken });

export const aiPreferences = (gatewayUrl: string, accessToken: string) =>
  invoke<DesktopAIPreferences>("ai_preferences", { gatewayUrl, accessToken });

export const apiKeysList = (gatewayUrl: string, accessToken: string) =>
  invoke<DesktopApiKeysResponse>("api_keys_list", { gatewayUrl, accessToken });

export const updateModelSelection = (gatewayUrl: string, accessToken: string, provider: string, model: string) =>
  invoke<DesktopAIPreferences>("update_model_selection", { gatewayUrl, accessToken, provider, model });

export const modelsCatalog = (gatewayUrl: string, accessToken: string, clientRole?: string) =>
  invoke<DesktopProviderCatalogSnapshot>("models_catalog", { gatewayUrl, accessToken, clientRole });

export const chatConversations = <T = unknown>(
  gatewayUrl: string,
  accessToken: string,
  limit?: number,
  ownerSurface?: string,
) => invoke<T>("chat_conversations", { gatewayUrl, accessToken, limit, ownerSurface });

export const updateUsageMode = (gatewayUrl: string, accessToken: string, usageMode: "SAAS" | "BYOK") =>
  invoke<void>("update_usage_mode", { gatewayUrl, accessToken, usageMode });

export const usageSummary = (gatewayUrl: string, accessToken: string) =>
  invoke<unknown>("usage_summary", { gatewayUrl, accessToken });

export const billingPortal = (gatewayUrl: string, accessToken: string) =>
  invoke<unknown>("billing_portal", { gatewayUrl, accessToken });

// ---------------------------------------------------------------------------------------------
// WebSocket session

export interface WsConnectOpts {
  url: string;
  token: string;
  workspaceRoot?: string;
  workspaceId?: string;
  sessionToken?: string;
  lastSeq?: number;
  resuming?: boolean;
  deviceId: string;
  platform: string;
  clientVersion: string;
}

export type WsEvent =
  | { kind: "status"; status: "connecting" | "connected" | "reconnecting" }
  | { kind: "message"; data: unknown }
  | { kind: "error"; message: string };

export const wsConnect = (opts: WsConnectOpts, events: Channel<WsEvent>) =>
  invoke<void>("ws_connect", { opts, events });

export const wsSend = (json: string) => invoke<void>("ws_send", { json });

export const wsDisconnect = () => invoke<void>("ws_disconnect");

// ---------------------------------------------------------------------------------------------
// MCP servers

export interface McpServerConfig {
  serverId: string;
  command: string;
  args: string[];
  env: Record<string, string>;
  source?: "catalog" | "allowlist" | "local";
  trusted?: boolean;
  localApprovalGranted?: boolean;
}

export interface McpCatalog {
  tools: unknown[];
  resources: unknown[];
  prompts: unknown[];
  protocolVersion?: string;
  transport: "stdio";
  featureSupport: { tools: boolean; resources: boolean; prompts: boolean };
}

export interface McpStartResult {
  serverId: string;
  catalog: McpCatalog;
}

export const mcpStartServer = (config: McpServerConfig) => invoke<McpStartResult>("mcp_start_server", { config });

export const mcpStopServer = (serverId: string) => invoke<void>("mcp_stop_server", { serverId });

export const mcpExecuteTool = (serverId: string, toolName: string, args: unknown) =>
  invoke<unknown>("mcp_execute_tool", { serverId, toolName, args });

// ---------------------------------------------------------------------------------------------
// Skills library (snake_case records, like the skills lock file)

export type SkillInstallTarget = "own" | "claude_code" | "codex" | "gemini";

export interface ExpectedScriptEntry {
  path: string;
  sha256: string;
  executable: boolean;
}

export interface SkillInstallArgs {
  slug: string;
  registry_id: string;
  source: string;
  commit: string;
  source_url: string;
  body: string;
  body_hash: string;
  scripts_archive_url?: string | null;
  scripts_archive_hash?: string | null;
  scripts_manifest_hash?: string | null;
  script_entries?: ExpectedScriptEntry[] | null;
  targets: SkillInstallTarget[];
}

export interface SkillInstallReport {
  installed_targets: string[];
  failed_targets: { target: string; error: string }[];
}

export interface RawLocalSkillTargetSnapshot {
  target: string;
  path: string | null;
  file_exists: boolean;
}

export interface RawLocalSkillSnapshot {
  slug: string;
  registry_id: string | null;
  source: string;
  commit: string;
  installed_at: string;
  targets: RawLocalSkillTargetSnapshot[];
}

export interface RawLocalManifestSnapshotIpc {
  skills: RawLocalSkillSnapshot[];
}

export interface DetectedAgents {
  own: boolean;
  claude_code: boolean;
  codex: boolean;
  gemini: boolean;
}

export interface LibraryRequest {
  gatewayUrl: string;
  method: "GET" | "POST" | "DELETE";
  path: string;
  accessToken: string;
  body?: unknown;
}

export const installSkill = (args: SkillInstallArgs) => invoke<SkillInstallReport>("install_skill", { args });

// Target names that the lock file does not hold for the skill are skipped, whatever they are.
export const uninstallSkill = (slug: string, targets?: readonly string[] | null) =>
  invoke<void>("uninstall_skill", { slug, targets: targets ?? null });

export const detectAgents = () => invoke<DetectedAgents>("detect_agents");

export const readLocalManifest = () => invoke<RawLocalManifestSnapshotIpc>("read_local_manifest");

export const libraryRequest = <T = unknown>(args: LibraryRequest) => invoke<T>("library_request", { args });

// ---------------------------------------------------------------------------------------------
// System: platform key and OS language

export const systemTargetTriple = () => invoke<string>("system_target_triple");

export const getOsLocale = () => invoke<string>("get_os_locale");

// ---------------------------------------------------------------------------------------------
// The shell's plug-ins. Their commands are not the program's own: each plug-in is one object
// whose methods are named after its commands.

/** Key-value files in the app data folder; a loaded file is addressed by its resource id. */
export const storePlugin = {
  load: (path: string) => invoke<number>("plugin:store|load", { path }),
  /** The value under `key` and whether the key exists. */
  get: (rid: number, key: string) => invoke<[unknown, boolean]>("plugin:store|get", { rid, key }),
  set: (rid: number, key: string, value: unknown) => invoke<void>("plugin:store|set", { rid, key, value }),
  /** True when the key existed. */
  delete: (rid: number, key: string) => invoke<boolean>("plugin:store|delete", { rid, key }),
  save: (rid: number) => invoke<void>("plugin:store|save", { rid }),
};

/** Opens addresses in the system browser. */
export const openerPlugin = {
  openUrl: (url: string) => invoke<void>("plugin:opener|open_url", { url }),
};

/** The links the program was started with. */
export const deepLinkPlugin = {
  getCurrent: () => invoke<string[] | null>("plugin:deep-link|get_current"),
};

/** The program's folders and path joining. */
export const pathPlugin = {
  resolveDirectory: (directory: "appLocalData") => invoke<string>("plugin:path|resolve_directory", { directory }),
  join: (paths: string[]) => invoke<string>("plugin:path|join", { paths }),
};

/** The encrypted vault that earlier versions kept; a client is named by its bytes. */
export const vaultPlugin = {
  initialize: (snapshotPath: string, password: string) =>
    invoke<void>("plugin:vault|initialize", { snapshotPath, password }),
  loadClient: (snapshotPath: string, client: number[]) =>
    invoke<void>("plugin:vault|load_client", { snapshotPath, client }),
  createClient: (snapshotPath: string, client: number[]) =>
    invoke<void>("plugin:vault|create_client", { snapshotPath, client }),
  removeStoreRecord: (snapshotPath: string, client: number[], key: string) =>
    invoke<void>("plugin:vault|remove_store_record", { snapshotPath, client, key }),
  save: (snapshotPath: string) => invoke<void>("plugin:vault|save", { snapshotPath }),
};
