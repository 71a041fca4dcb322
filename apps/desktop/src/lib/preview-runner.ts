// The preview actions the user starts from the operations view: scan the local ports, start and
// stop public tunnels, open a tunnel's address. Every failure lands in the preview store (where
// the store has a place for it) and in the connection error, and is raised to the caller with
// the same text; a success clears the connection error.
import { useConnectionStore } from "../stores/connection-store";
import { usePreviewStore } from "../stores/preview-store";
import {
  openerPlugin,
  previewScanPorts,
  previewStartTunnel,
  previewStopAllTunnels,
  previewStopTunnel,
} from "../types/native-ipc";
import { failureText } from "./app/error-text";

export const PREVIEW_PORT_ERROR = "Preview port must be an integer between 1 and 65535";
const SCAN_FAILED = "Preview port scan failed";
const START_FAILED = "Preview tunnel failed to start";
const STOP_FAILED = "Preview tunnel stop failed";
const STOP_ALL_FAILED = "Preview tunnel stop all failed";
const OPEN_FAILED = "Preview URL could not be opened";

function checkPort(port: number): void {
  if (!Number.isInteger(port) || port < 1 || port > 65535) {
    useConnectionStore.getState().setError(PREVIEW_PORT_ERROR);
    throw new Error(PREVIEW_PORT_ERROR);
  }
}

function succeeded(): void {
  useConnectionStore.getState().setError(null);
}

/** Shows `text` as the connection error and raises it. */
function raise(text: string): never {
  useConnectionStore.getState().setError(text);
  throw new Error(text);
}

export async function scanPreviewPorts(): Promise<void> {
  const store = usePreviewStore.getState();
  store.beginScan();
  try {
    const { ports, localIp, hostname, timestamp } = await previewScanPorts();
    usePreviewStore.getState().completeScan(ports, localIp, hostname, timestamp);
  } catch (error) {
    const text = failureText(error, SCAN_FAILED);
    usePreviewStore.getState().failScan(text);
    raise(text);
  }
  succeeded();
}

export async function startPreviewTunnel(port: number): Promise<void> {
  checkPort(port);
  const store = usePreviewStore.getState();
  store.beginTunnelStart(port);
  store.recordProgress(port, "starting", "Starting Desktop preview tunnel", 50);
  try {
    const answer = await previewStartTunnel(port, { localApproval: true });
    if (!answer?.success || !answer.tunnel) {
      throw new Error(answer?.error || START_FAILED);
    }
    usePreviewStore.getState().completeTunnelStart(answer.tunnel);
    usePreviewStore.getState().recordProgress(port, "active", "Desktop preview tunnel is live", 100);
  } catch (error) {
    const text = failureText(error, START_FAILED);
    usePreviewStore.getState().failTunnelStart(port, text);
    raise(text);
  }
  succeeded();
}

export async function stopPreviewTunnel(port: number): Promise<void> {
  checkPort(port);
  usePreviewStore.getState().beginTunnelStop(port);
  try {
    // An answer of false means the tunnel was already gone; either way it is no longer running.
    await previewStopTunnel(port);
    usePreviewStore.getState().completeTunnelStop(port);
  } catch (error) {
    const text = failureText(error, STOP_FAILED);
    usePreviewStore.getState().failTunnelStop(port, text);
    raise(text);
  }
  succeeded();
}

export async function stopAllPreviewTunnels(): Promise<void> {
  const store = usePreviewStore.getState();
  for (const tunnel of store.tunnels) store.beginTunnelStop(tunnel.port);
  try {
    await previewStopAllTunnels();
    usePreviewStore.getState().completeStopAll();
  } catch (error) {
    const text = failureText(error, STOP_ALL_FAILED);
    usePreviewStore.setState({ lastError: text, stoppingPorts: [] });
    raise(text);
  }
  succeeded();
}

/** Opens a tunnel address in the system browser, else in a new page window; never raises. */
export async function openPreviewUrl(url: string): Promise<void> {
  try {
    await openerPlugin.openUrl(url);
    succeeded();
    return;
  } catch {
    // The shell could not open it: fall back to the page's own window below.
  }
  let opened = false;
  try {
    // With "noopener" a browser answers null even when it opened the window, so only a throw
    // counts as a refusal.
    window.open(url, "_blank", "noopener,noreferrer");
    opened = true;
  } catch {
    opened = false;
  }
  useConnectionStore.getState().setError(opened ? null : OPEN_FAILED);
}
