// The gateway's preview control messages. A message is claimed only when it is one of the four
// preview requests and carries a non-empty top-level requestId; the work then runs without the
// dispatcher waiting for it. A tunnel is never opened on the gateway's word alone: the public
// address of a local port needs the user's own approval on this machine.
import { usePreviewStore } from "../stores/preview-store";
import { previewScanPorts, previewStopAllTunnels, previewStopTunnel } from "../types/native-ipc";
import { failureText } from "./app/error-text";
import { isJsonObject, readText, type JsonObject } from "./gateway/gateway-message";
import { sendWorkspaceRuntimeMessage } from "./gateway/gateway-send";

const PORT_ERROR = "Preview port must be an integer between 1 and 65535";
const SCAN_FAILED = "Desktop preview runtime failed";
const APPROVAL_REQUIRED = "Desktop preview tunnel requires explicit local approval";
const STOP_FAILED = "Desktop preview tunnel stop failed";
const STOP_ALL_FAILED = "Desktop preview tunnel stop all failed";

/** The preview requests the gateway may send. */
export const PREVIEW_CONTROL_TYPES: readonly string[] = [
  "preview:scan",
  "preview:start_tunnel",
  "preview:stop_tunnel",
  "preview:stop_all",
];

function validPort(value: unknown): number | null {
  return Number.isInteger(value) && (value as number) >= 1 && (value as number) <= 65535 ? (value as number) : null;
}

/** The port under "data", else under "payload", when it is an integer from 1 to 65535. */
function readPort(message: JsonObject): number | null {
  const fromData = isJsonObject(message.data) ? validPort(message.data.port) : null;
  return fromData ?? (isJsonObject(message.payload) ? validPort(message.payload.port) : null);
}

async function handleScan(requestId: string): Promise<void> {
  const store = usePreviewStore.getState();
  store.beginScan();
  try {
    const { ports, localIp, hostname, timestamp } = await previewScanPorts();
    usePreviewStore.getState().completeScan(ports, localIp, hostname, timestamp);
    const data = { success: true, ports, localIP: localIp, hostname, timestamp };
    await sendWorkspaceRuntimeMessage({ type: "preview:scan_result", requestId, data });
  } catch (error) {
    const text = failureText(error, SCAN_FAILED);
    usePreviewStore.getState().failScan(text);
    await sendWorkspaceRuntimeMessage({
      type: "preview:scan_result",
      requestId,
      data: { success: false, error: text },
    });
  }
}

async function handleStartTunnel(requestId: string, port: number | null): Promise<void> {
  if (port === null) {
    await sendWorkspaceRuntimeMessage({
      type: "preview:tunnel_result",
      requestId,
      success: false,
      data: {},
      error: PORT_ERROR,
    });
    return;
  }
  const store = usePreviewStore.getState();
  store.failTunnelStart(port, APPROVAL_REQUIRED);
  store.recordProgress(port, "error", APPROVAL_REQUIRED, 100);
  const progress = { port, stage: "error", message: APPROVAL_REQUIRED, percent: 100, code: "LOCAL_APPROVAL_REQUIRED" };
  await sendWorkspaceRuntimeMessage({ type: "preview:tunnel_progress", requestId, data: progress });
  await sendWorkspaceRuntimeMessage({
    type: "preview:tunnel_result",
    requestId,
    success: false,
    code: "LOCAL_APPROVAL_REQUIRED",
    data: { port, requiresLocalApproval: true },
    error: APPROVAL_REQUIRED,
  });
}

async function handleStopTunnel(port: number | null): Promise<void> {
  if (port === null) return;
  usePreviewStore.getState().beginTunnelStop(port);
  try {
    await previewStopTunnel(port);
    usePreviewStore.getState().completeTunnelStop(port);
  } catch {
    usePreviewStore.getState().failTunnelStop(port, STOP_FAILED);
  }
}

async function handleStopAll(): Promise<void> {
  try {
    await previewStopAllTunnels();
    usePreviewStore.getState().completeStopAll();
  } catch {
    usePreviewStore.getState().setLastError(STOP_ALL_FAILED);
  }
}

function run(message: JsonObject, requestId: string): Promise<void> {
  switch (message.type) {
    case "preview:scan":
      return handleScan(requestId);
    case "preview:start_tunnel":
      return handleStartTunnel(requestId, readPort(message));
    case "preview:stop_tunnel":
      return handleStopTunnel(readPort(message));
    default:
      return handleStopAll();
  }
}

/** Claims a preview request with a requestId and starts its work; any other message is left. */
export function maybeHandlePreviewControlMessage(message: JsonObject): boolean {
  const requestId = readText(message.requestId);
  if (typeof message.type !== "string" || !PREVIEW_CONTROL_TYPES.includes(message.type) || requestId === null) {
    return false;
  }
  // A failed reply ends that handling; the store already shows what happened.
  void run(message, requestId).catch(() => {});
  return true;
}
