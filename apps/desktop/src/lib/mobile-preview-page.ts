// The preview window's page logic: its inputs from the window's address, the address of the
// previewed app, the session buttons' commands, the close, and the event road from the dev
// server to the page's store and to the error detector.
import { useMobilePreviewStore, type MobilePreviewActiveSession } from "../stores/mobile-preview-store";
import {
  DEFAULT_MOBILE_PREVIEW_DEVICE,
  MOBILE_PREVIEW_DEVICE_PRESETS,
  mobilePreviewClearCache,
  mobilePreviewClose,
  mobilePreviewReload,
  mobilePreviewRestart,
  mobilePreviewStopExpo,
  normalizeMobilePreviewError,
  onMobilePreviewLifecycle,
  onMobilePreviewLog,
  type MobilePreviewDevicePreset,
} from "./mobile-preview";
import { publishPreviewError } from "./mobile-preview-error-bridge";
import {
  createPreviewErrorParser,
  feedPreviewErrorParser,
  flushPreviewErrorParser,
  type PreviewErrorParserState,
} from "./mobile-preview-error-parser";

export interface MobilePreviewQuery {
  workspacePath: string | null;
  projectRoot: string | null;
  port: number | null;
  device: MobilePreviewDevicePreset;
}

/** The page's inputs from the query of its address (`search`, with or without the "?"). */
export function parseMobilePreviewQuery(search: string): MobilePreviewQuery {
  const query = new URLSearchParams(search);
  const portText = query.get("port");
  const port = portText === null || portText.trim() === "" ? Number.NaN : Number(portText);
  const deviceId = query.get("device");
  return {
    workspacePath: query.get("workspacePath"),
    projectRoot: query.get("projectRoot"),
    port: Number.isFinite(port) ? port : null,
    device: MOBILE_PREVIEW_DEVICE_PRESETS.find((preset) => preset.id === deviceId) ?? DEFAULT_MOBILE_PREVIEW_DEVICE,
  };
}

/** Where the previewed app is served; null while there is no session with a port. */
export function previewAddress(session: MobilePreviewActiveSession | null): string | null {
  if (session === null || session.port === 0) return null;
  return `http://localhost:${session.port}`;
}

/** Fills the page's store from its inputs; a session from the address shows the app at once. */
export function applyMobilePreviewQuery({ workspacePath, projectRoot, port, device }: MobilePreviewQuery): void {
  const store = useMobilePreviewStore.getState();
  store.selectDevice(device);
  if (workspacePath !== null) store.setWorkspacePath(workspacePath);
  if (projectRoot !== null) store.selectProjectRoot(projectRoot);
  if (projectRoot !== null && port !== null) store.applyStartResult({ projectRoot, port, pid: 0 });
}

export type SessionCommand = "reload" | "restart" | "clearCache";

const SESSION_COMMANDS = {
  reload: mobilePreviewReload,
  restart: mobilePreviewRestart,
  clearCache: mobilePreviewClearCache,
} as const;

/** Runs a session button's command; its failure becomes the store's error, a success clears it. */
export async function runSessionCommand(command: SessionCommand, query: MobilePreviewQuery): Promise<void> {
  const { workspacePath, projectRoot } = query;
  if (workspacePath === null || projectRoot === null) return;
  try {
    await SESSION_COMMANDS[command](workspacePath, projectRoot);
    useMobilePreviewStore.getState().setError(null);
  } catch (failure) {
    useMobilePreviewStore.getState().setError(normalizeMobilePreviewError(failure));
  }
}

/**
 * Stops the session (when the page knows its project) and closes the window. A failed stop leaves
 * the window open, for the system's close button; a failed close is ignored.
 */
export async function closeMobilePreview(query: MobilePreviewQuery): Promise<void> {
  const { workspacePath, projectRoot } = query;
  try {
    if (workspacePath !== null && projectRoot !== null) await mobilePreviewStopExpo(workspacePath, projectRoot);
    await mobilePreviewClose();
  } catch {
    // Nothing to show: the window stays as it is.
  }
}

/**
 * Subscribes the page to the dev server's events: every line and phase goes to the store, and
 * every standard-error line, of any project, through the error detector, whose closed blocks are
 * published to every window. Answers the function that ends both subscriptions; a block still
 * open then is discarded. A subscription that fails is left out quietly.
 */
export function followMobilePreviewEvents(now: () => number = Date.now): () => void {
  const parser: PreviewErrorParserState = createPreviewErrorParser();
  let live = true;
  const stops: (() => void)[] = [];
  const keep = (subscribed: Promise<() => void>) =>
    subscribed.then(
      (stop) => (live ? stops.push(stop) : stop()),
      () => {},
    );
  keep(
    onMobilePreviewLog((event) => {
      useMobilePreviewStore.getState().applyLogEvent(event);
      if (event.stream !== "stderr") return;
      const error = feedPreviewErrorParser(parser, event.line);
      if (error !== null) void publishPreviewError({ projectRoot: event.projectRoot, detectedAt: now(), error });
    }),
  );
  keep(onMobilePreviewLifecycle((event) => useMobilePreviewStore.getState().applyLifecycleEvent(event)));
  return () => {
    live = false;
    for (const stop of stops.splice(0)) stop();
    flushPreviewErrorParser(parser);
  };
}
