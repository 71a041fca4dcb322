// Reloads a running phone preview when the agent has written a file of the previewed project.
// The dispatcher calls it for every completed tool; it never waits and never raises.
import { useMobilePreviewStore } from "../stores/mobile-preview-store";
import { mobilePreviewReload } from "./mobile-preview";

/** Tool names that write to disk, compared exactly. */
export const WRITE_CLASS_TOOL_NAMES: readonly string[] = [
  "Write",
  "write_file",
  "WriteFile",
  "Edit",
  "edit_file",
  "EditFile",
  "MultiEdit",
  "multi_edit",
  "apply_patch",
  "patch_apply",
];

export interface MobilePreviewAgentHookContext {
  workspacePath: string | null;
  projectRoot: string | null;
  running: boolean;
}

export interface MobilePreviewAgentHookDeps {
  getContext: () => MobilePreviewAgentHookContext;
  reload: (workspacePath: string, projectRoot: string) => Promise<unknown>;
}

const defaultDeps: MobilePreviewAgentHookDeps = {
  getContext: () => {
    const { workspacePath, selectedProjectRoot, session } = useMobilePreviewStore.getState();
    return { workspacePath, projectRoot: selectedProjectRoot, running: session !== null };
  },
  reload: (workspacePath, projectRoot) => mobilePreviewReload(workspacePath, projectRoot),
};

const PATH_KEYS = ["path", "filePath", "file_path", "file", "target", "targetPath"] as const;
const ARGS_PATH_KEYS = ["path", "filePath", "file_path", "file"] as const;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function firstText(record: Record<string, unknown>, keys: readonly string[]): string | null {
  for (const key of keys) {
    const value = record[key];
    if (typeof value === "string" && value !== "") return value;
  }
  return null;
}

export function isWriteClassTool(name: string | null | undefined): boolean {
  return typeof name === "string" && WRITE_CLASS_TOOL_NAMES.includes(name);
}

/**
 * True for a successful write-class tool on a file inside `projectRoot`. Only "/" separates: a
 * path written with backslashes or a sibling folder that shares the root's name does not match.
 */
export function shouldReloadForToolCompletion(
  toolName: string | null,
  success: boolean,
  filePath: string | null,
  projectRoot: string | null,
): boolean {
  if (!success || !isWriteClassTool(toolName)) return false;
  if (projectRoot === null || projectRoot === "" || filePath === null) return false;
  const prefix = projectRoot.endsWith("/") ? projectRoot : `${projectRoot}/`;
  return filePath === projectRoot || filePath.startsWith(prefix);
}

function toolNameOf(payload: Record<string, unknown>): string | null {
  if (typeof payload.toolName === "string") return payload.toolName;
  if (typeof payload.tool === "string") return payload.tool;
  return null;
}

function filePathOf(payload: Record<string, unknown>): string | null {
  const direct = firstText(payload, PATH_KEYS);
  if (direct !== null) return direct;
  return isRecord(payload.args) ? firstText(payload.args, ARGS_PATH_KEYS) : null;
}

/** Sends one reload for a qualifying tool completion; every failure is swallowed. */
export function notifyMobilePreviewOnWrite(payload: unknown, deps: MobilePreviewAgentHookDeps = defaultDeps): void {
  try {
    if (!isRecord(payload)) return;
    const toolName = toolNameOf(payload);
    const success = payload.success !== false;
    const filePath = filePathOf(payload);
    const { workspacePath, projectRoot, running } = deps.getContext();
    if (!running || workspacePath === null || projectRoot === null) return;
    if (!shouldReloadForToolCompletion(toolName, success, filePath, projectRoot)) return;
    void deps.reload(workspacePath, projectRoot).catch(() => {});
  } catch {
    // The dispatcher must never see a failure of the preview reload.
  }
}
