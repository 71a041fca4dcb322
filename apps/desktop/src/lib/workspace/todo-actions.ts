// The TODO tab's actions: the local scan with its forwarding to the gateway, and asking the
// gateway's agent to fix one finding or to stop. Every failure ends in the TODO store's error.
import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { useTodoStore } from "../../stores/todo-store";
import { workspaceScanTodos, type TodoScanResult } from "../../types/native-ipc";
import { errorMessage } from "../app/error-text";
import { sendWorkspaceRuntimeMessage } from "../gateway/gateway-send";
import { workspaceIdOf, workspacePathOf } from "../workspace-identity";
import { isCurrentWorkspacePath } from "./current-workspace";
import { toTodoItem } from "./todo-items";

/** Which of the two links a gateway message needs is missing, if any. */
function syncBlocker(): "gateway" | "runtime" | null {
  const { status, runtimeState } = useConnectionStore.getState();
  if (status !== "connected") return "gateway";
  return runtimeState === "ready" ? null : "runtime";
}

export async function handleScan(): Promise<void> {
  const store = useTodoStore.getState();
  const workspace = useSessionStore.getState().workspace;
  const path = workspacePathOf(workspace);
  const workspaceId = workspaceIdOf(workspace);
  if (path === null || workspaceId === null) {
    store.setError("Open a workspace folder before scanning TODOs.");
    return;
  }
  store.setError(null);
  store.setScanning(true);
  store.setSyncing(false);
  let scan: TodoScanResult;
  try {
    scan = await workspaceScanTodos(path);
  } catch (error) {
    // A scan of a folder that is no longer open reports nothing: the switch reset the store.
    if (!isCurrentWorkspacePath(path)) return;
    store.setScanning(false);
    store.setSyncing(false);
    store.setError(`Workspace scan failed: ${errorMessage(error)}`);
    return;
  }
  // The old folder's findings must neither show in the new workspace nor reach the gateway.
  if (!isCurrentWorkspacePath(path)) return;
  store.setScanning(false);
  store.replaceAll(workspaceId, scan.todos.map(toTodoItem), scan.summary);

  const blocker = syncBlocker();
  if (blocker !== null) {
    store.setError(
      blocker === "runtime"
        ? "Workspace scanned locally, but Desktop runtime is not ready. Reconnect and scan again to sync."
        : "Workspace scanned locally, but Gateway is disconnected. Reconnect and scan again to sync.",
    );
    return;
  }
  store.setSyncing(true);
  try {
    // The gateway gets the scan as the command answered it, without the local ids.
    await sendWorkspaceRuntimeMessage({
      type: "todo.sync",
      data: { workspaceId, todos: scan.todos, summary: scan.summary },
    });
  } catch (error) {
    store.setError(`Could not sync TODOs to gateway: ${errorMessage(error)}`);
  } finally {
    store.setSyncing(false);
  }
}

export async function handleFix(todoId: string): Promise<void> {
  const store = useTodoStore.getState();
  const workspaceId = workspaceIdOf(useSessionStore.getState().workspace);
  if (workspaceId === null) {
    store.setError("Open a workspace folder before requesting a TODO fix.");
    return;
  }
  const blocker = syncBlocker();
  if (blocker !== null) {
    store.setError(
      blocker === "runtime"
        ? "Desktop runtime is not ready. Reconnect before requesting a TODO fix."
        : "Gateway is disconnected. Reconnect before requesting a TODO fix.",
    );
    return;
  }
  store.startFix(todoId);
  store.setError(null);
  try {
    await sendWorkspaceRuntimeMessage({ type: "todo.fixRequest", data: { todoId, workspaceId } });
  } catch (error) {
    store.completeFix(todoId);
    store.setError(`Could not start TODO fix: ${errorMessage(error)}`);
  }
}

export async function handleCancelFix(): Promise<void> {
  const store = useTodoStore.getState();
  const conversationId = store.activeFixConversationId;
  if (conversationId === null) return;
  try {
    await sendWorkspaceRuntimeMessage({ type: "todo.fixCancel", data: { conversationId } });
  } catch (error) {
    store.setError(`Could not cancel TODO fix: ${errorMessage(error)}`);
    return;
  }
  store.completeFix(null, conversationId);
}
