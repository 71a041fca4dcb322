// The mobile preview's contract with the native side: its records, the device catalogue, one
// wrapper per mobile preview command, the two application events and the classification of a
// failed command. The mobile preview views reach the native side only through this module; each
// call takes an optional bridge so that tests can replace the shell.
import { invoke, listen, type InvokeArgs, type NativeEvent, type UnlistenFn } from "./native-bridge";

export interface MobilePreviewToolingProbe {
  available: boolean;
  version?: string;
  error?: string;
}

export interface MobilePreviewProjectCandidate {
  root: string;
  packageName: string | null;
  hasExpo: boolean;
  hasExpoRouter: boolean;
  hasReactNativeWeb: boolean;
  hasNodeModules: boolean;
  hasLockfile: boolean;
}

export interface MobilePreviewSetupStatus {
  workspaceRoot: string;
  node: MobilePreviewToolingProbe;
  npx: MobilePreviewToolingProbe;
  expoCli: MobilePreviewToolingProbe;
  candidates: MobilePreviewProjectCandidate[];
  selected?: string | null;
}

export interface MobilePreviewStartResult {
  projectRoot: string;
  port: number;
  pid: number;
}

export interface MobilePreviewProcessStatus {
  projectRoot: string;
  running: boolean;
  port?: number;
  pid?: number;
  recentLogLines: string[];
}

export interface MobilePreviewReloadResult {
  attempted: boolean;
  viaStdin: boolean;
  softFailureReason?: string;
}

export interface MobilePreviewOpenResult {
  windowLabel: string;
  alreadyOpen: boolean;
}

export type MobilePreviewLogStream = "stdout" | "stderr";

export interface MobilePreviewLogEvent {
  projectRoot: string;
  stream: MobilePreviewLogStream;
  line: string;
}

export type MobilePreviewLifecyclePhase = "started" | "restarting" | "stopped" | "exited" | "error";

export interface MobilePreviewLifecycleEvent {
  projectRoot: string;
  phase: MobilePreviewLifecyclePhase;
  port?: number;
  pid?: number;
  exitCode?: number;
  message?: string;
}

export interface MobilePreviewDevicePreset {
  id: string;
  label: string;
  /** CSS pixels of the simulated screen. */
  width: number;
  height: number;
}

export const MOBILE_PREVIEW_DEVICE_PRESETS: readonly MobilePreviewDevicePreset[] = [
  { id: "iphone-15-pro", label: "iPhone 15 Pro", width: 393, height: 852 },
  { id: "iphone-se", label: "iPhone SE", width: 375, height: 667 },
  { id: "pixel-8", label: "Pixel 8", width: 412, height: 915 },
  { id: "galaxy-s24", label: "Galaxy S24", width: 360, height: 800 },
  { id: "ipad-mini", label: "iPad mini", width: 744, height: 1133 },
];

export const DEFAULT_MOBILE_PREVIEW_DEVICE: MobilePreviewDevicePreset = {
  id: "iphone-15-pro",
  label: "iPhone 15 Pro",
  width: 393,
  height: 852,
};

export type MobilePreviewErrorCode =
  | "workspace_inaccessible"
  | "project_outside_workspace"
  | "project_inaccessible"
  | "already_running"
  | "port_exhausted"
  | "spawn_failed"
  | "window_failed"
  | "unknown";

export interface MobilePreviewError {
  code: MobilePreviewErrorCode;
  message: string;
}

type ListenFn = <T>(event: string, handler: (event: NativeEvent<T>) => void) => Promise<UnlistenFn>;

export interface MobilePreviewBridge {
  invokeFn: <T>(cmd: string, args?: InvokeArgs) => Promise<T>;
  listenFn: ListenFn;
}

const defaultBridge: MobilePreviewBridge = { invokeFn: invoke, listenFn: listen };

export interface StartExpoOpts {
  workspacePath: string;
  projectRoot: string;
  preferredPort?: number | null;
  clearCache?: boolean | null;
}

export interface OpenWindowOpts {
  workspacePath: string;
  projectRoot: string;
  port?: number | null;
  devicePreset?: string | null;
}

export const EVENT_MOBILE_PREVIEW_LOG = "mobile-preview:log";
export const EVENT_MOBILE_PREVIEW_LIFECYCLE = "mobile-preview:lifecycle";

export function mobilePreviewCheckSetup(
  workspacePath: string,
  bridge: MobilePreviewBridge = defaultBridge,
): Promise<MobilePreviewSetupStatus> {
  return bridge.invokeFn("mobile_preview_check_setup", { workspacePath });
}

export function mobilePreviewStartExpo(
  opts: StartExpoOpts,
  bridge: MobilePreviewBridge = defaultBridge,
): Promise<MobilePreviewStartResult> {
  return bridge.invokeFn("mobile_preview_start_expo", {
    workspacePath: opts.workspacePath,
    projectRoot: opts.projectRoot,
    preferredPort: opts.preferredPort ?? null,
    clearCache: opts.clearCache ?? false,
  });
}

export function mobilePreviewStopExpo(
  workspacePath: string,
  projectRoot: string,
  bridge: MobilePreviewBridge = defaultBridge,
): Promise<MobilePreviewProcessStatus> {
  return bridge.invokeFn("mobile_preview_stop_expo", { workspacePath, projectRoot });
}

export function mobilePreviewStatus(
  workspacePath: string,
  projectRoot: string,
  bridge: MobilePreviewBridge = defaultBridge,
): Promise<MobilePreviewProcessStatus> {
  return bridge.invokeFn("mobile_preview_status", { workspacePath, projectRoot });
}

export function mobilePreviewReload(
  workspacePath: string,
  projectRoot: string,
  bridge: MobilePreviewBridge = defaultBridge,
): Promise<MobilePreviewReloadResult> {
  return bridge.invokeFn("mobile_preview_reload", { workspacePath, projectRoot });
}

export function mobilePreviewRestart(
  workspacePath: string,
  projectRoot: string,
  bridge: MobilePreviewBridge = defaultBridge,
): Promise<MobilePreviewStartResult> {
  return bridge.invokeFn("mobile_preview_restart", { workspacePath, projectRoot });
}

export function mobilePreviewClearCache(
  workspacePath: string,
  projectRoot: string,
  bridge: MobilePreviewBridge = defaultBridge,
): Promise<MobilePreviewStartResult> {
  return bridge.invokeFn("mobile_preview_clear_cache", { workspacePath, projectRoot });
}

export function mobilePreviewOpen(
  opts: OpenWindowOpts,
  bridge: MobilePreviewBridge = defaultBridge,
): Promise<MobilePreviewOpenResult> {
  return bridge.invokeFn("mobile_preview_open", {
    workspacePath: opts.workspacePath,
    projectRoot: opts.projectRoot,
    port: opts.port ?? null,
    devicePreset: opts.devicePreset ?? null,
  });
}

export function mobilePreviewClose(bridge: MobilePreviewBridge = defaultBridge): Promise<boolean> {
  return bridge.invokeFn("mobile_preview_close");
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const PHASES: readonly string[] = ["started", "restarting", "stopped", "exited", "error"];

function isPhase(value: unknown): value is MobilePreviewLifecyclePhase {
  return typeof value === "string" && PHASES.includes(value);
}

/** The log event in `payload`, or null when its shape is not one. */
export function parseMobilePreviewLogEvent(payload: unknown): MobilePreviewLogEvent | null {
  if (!isRecord(payload)) return null;
  const { projectRoot, stream, line } = payload;
  if (typeof projectRoot !== "string" || projectRoot === "") return null;
  if (stream !== "stdout" && stream !== "stderr") return null;
  if (typeof line !== "string") return null;
  return { projectRoot, stream, line };
}

/** The lifecycle event in `payload`, or null when its shape is not one. */
export function parseMobilePreviewLifecycleEvent(payload: unknown): MobilePreviewLifecycleEvent | null {
  if (!isRecord(payload)) return null;
  const { projectRoot, phase } = payload;
  if (typeof projectRoot !== "string" || projectRoot === "") return null;
  if (!isPhase(phase)) return null;
  const event: MobilePreviewLifecycleEvent = { projectRoot, phase };
  if (typeof payload.port === "number") event.port = payload.port;
  if (typeof payload.pid === "number") event.pid = payload.pid;
  if (typeof payload.exitCode === "number") event.exitCode = payload.exitCode;
  if (typeof payload.message === "string") event.message = payload.message;
  return event;
}

/** Subscribes to the dev server's output lines; resolves to the function that ends it. */
export function onMobilePreviewLog(
  handler: (event: MobilePreviewLogEvent) => void,
  bridge: MobilePreviewBridge = defaultBridge,
): Promise<UnlistenFn> {
  return bridge.listenFn<unknown>(EVENT_MOBILE_PREVIEW_LOG, ({ payload }) => {
    const event = parseMobilePreviewLogEvent(payload);
    if (event !== null) handler(event);
  });
}

/** Subscribes to the dev server's phase changes; resolves to the function that ends it. */
export function onMobilePreviewLifecycle(
  handler: (event: MobilePreviewLifecycleEvent) => void,
  bridge: MobilePreviewBridge = defaultBridge,
): Promise<UnlistenFn> {
  return bridge.listenFn<unknown>(EVENT_MOBILE_PREVIEW_LIFECYCLE, ({ payload }) => {
    const event = parseMobilePreviewLifecycleEvent(payload);
    if (event !== null) handler(event);
  });
}

const COMMAND_FAILED = "Mobile preview command failed.";

// Tested in order against the lower-cased failure text; the native texts carry no codes.
const ERROR_CLASSES: readonly { fragments: readonly string[]; code: MobilePreviewErrorCode }[] = [
  { fragments: ["escapes workspace root"], code: "project_outside_workspace" },
  { fragments: ["workspace path is not accessible", "workspace not accessible"], code: "workspace_inaccessible" },
  { fragments: ["candidate path not accessible"], code: "project_inaccessible" },
  { fragments: ["already running"], code: "already_running" },
  { fragments: ["no free tcp port"], code: "port_exhausted" },
  { fragments: ["failed to spawn expo", "expo child has no pid"], code: "spawn_failed" },
  {
    fragments: ["failed to create mobile preview window", "failed to close mobile preview window"],
    code: "window_failed",
  },
];

function failureMessage(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (isRecord(failure) && typeof failure.message === "string") return failure.message;
  return COMMAND_FAILED;
}

/** A rejected mobile preview command as a stable error class with its message unchanged. */
export function normalizeMobilePreviewError(failure: unknown): MobilePreviewError {
  const message = failureMessage(failure);
  const lower = message.toLowerCase();
  const found = ERROR_CLASSES.find(({ fragments }) => fragments.some((fragment) => lower.includes(fragment)));
  return { code: found?.code ?? "unknown", message };
}
