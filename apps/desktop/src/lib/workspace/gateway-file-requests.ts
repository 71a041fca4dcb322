// The gateway's folder-listing and file-reading requests, asked for the platform's other clients.
// They run the list and read tools directly, outside the agent's tool-call road: no permission
// mode, no approval and no progress messages. The tools confine every path to the workspace.
import { useSessionStore } from "../../stores/session-store";
import { execTool } from "../../types/native-ipc";
import { errorMessage } from "../app/error-text";
import { isJsonObject, readText, type JsonObject } from "../gateway/gateway-message";
import { sendWorkspaceRuntimeMessage } from "../gateway/gateway-send";

const NO_WORKSPACE = "No workspace is open on the desktop.";
const MISSING_PATH = "Missing file path.";
const LIST_FAILED = "Failed to list desktop workspace files.";
const READ_FAILED = "Failed to read desktop workspace file.";

/** One listed entry as the gateway's clients read it. */
export interface GatewayFileEntry {
  name: string;
  path: string;
  isDirectory: boolean;
  size: number | null;
  lastModified: string | null;
}

function normalisePath(text: string): string {
  const slashed = text.trim().replaceAll("\\", "/");
  const stripped = slashed === "/" ? slashed : slashed.replace(/\/+$/, "");
  return stripped === "" ? "." : stripped;
}

/**
 * The path handed to a tool for a requested path: relative to the workspace root when it lies
 * under it, "." for the root itself and for "/", otherwise unchanged (the tool then refuses an
 * absolute path elsewhere). Exact, case-sensitive comparison.
 */
export function toToolPath(path: string, root: string): string {
  const wanted = normalisePath(path);
  const base = normalisePath(root);
  if (wanted === "/" || wanted === base) return ".";
  if (wanted.startsWith(`${base}/`)) return wanted.slice(base.length + 1) || ".";
  return wanted;
}

function toGatewayEntry(value: unknown): GatewayFileEntry | null {
  if (!isJsonObject(value)) return null;
  const name = readText(value.name);
  if (name === null) return null;
  const kind = typeof value.type === "string" ? value.type : value.kind;
  return {
    name,
    path: readText(value.path) ?? name,
    isDirectory: kind === "directory",
    size: typeof value.size === "number" ? value.size : null,
    lastModified: typeof value.lastModified === "string" ? value.lastModified : null,
  };
}

function listedEntries(result: unknown): GatewayFileEntry[] {
  const files = isJsonObject(result) ? result.files : null;
  if (!Array.isArray(files)) return [];
  return files.map(toGatewayEntry).filter((entry): entry is GatewayFileEntry => entry !== null);
}

const answer = (type: string, requestId: string, data: JsonObject) =>
  sendWorkspaceRuntimeMessage({ type, requestId, data });

const workspaceRoot = (): string | null => readText(useSessionStore.getState().workspace?.path);

async function listDirectory(payload: JsonObject, requestId: string): Promise<void> {
  const root = workspaceRoot();
  if (root === null) {
    await answer("file_list", requestId, { requestId, files: [], error: NO_WORKSPACE });
    return;
  }
  const path = toToolPath(typeof payload.path === "string" ? payload.path : "", root);
  const outcome = await execTool(root, "list_files", { path }, requestId);
  if (outcome.success) {
    await answer("file_list", requestId, { requestId, path, files: listedEntries(outcome.result) });
    return;
  }
  await answer("file_list", requestId, { requestId, path, files: [], error: readText(outcome.error) ?? LIST_FAILED });
}

async function readFile(payload: JsonObject, requestId: string): Promise<void> {
  const root = workspaceRoot();
  const asked = typeof payload.path === "string" ? payload.path : "";
  if (root === null || asked === "") {
    const error = root === null ? NO_WORKSPACE : MISSING_PATH;
    await answer("file_content", requestId, { requestId, path: asked, content: "", error });
    return;
  }
  const path = toToolPath(asked, root);
  const outcome = await execTool(root, "read_file", { path }, requestId);
  if (outcome.success) {
    const content =
      isJsonObject(outcome.result) && typeof outcome.result.content === "string" ? outcome.result.content : "";
    await answer("file_content", requestId, { requestId, path, content });
    return;
  }
  await answer("file_content", requestId, {
    requestId,
    path,
    content: "",
    error: readText(outcome.error) ?? READ_FAILED,
  });
}

/** Answers "fs:list_directory" and "file_list" with "file_list"; never rejects unless the answer cannot be sent. */
export async function handleWorkspaceListRequest(payload: JsonObject): Promise<void> {
  try {
    await listDirectory(payload, readText(payload.requestId) ?? crypto.randomUUID());
  } catch (error) {
    const requestId = readText(payload.requestId) ?? "unknown";
    await answer("file_list", requestId, { requestId, files: [], error: errorMessage(error) });
  }
}

/** Answers "fs:read_file", "file_read" and "read_file" with "file_content". */
export async function handleWorkspaceReadRequest(payload: JsonObject): Promise<void> {
  try {
    await readFile(payload, readText(payload.requestId) ?? crypto.randomUUID());
  } catch (error) {
    const requestId = readText(payload.requestId) ?? "unknown";
    const path = typeof payload.path === "string" ? payload.path : "";
    await answer("file_content", requestId, { requestId, path, content: "", error: errorMessage(error) });
  }
}
