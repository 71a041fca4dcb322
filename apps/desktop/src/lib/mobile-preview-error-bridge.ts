// Carries an error that the preview window detected to every window, where the main window's
// chat shows it as a card.
import type { DetectedPreviewError } from "./mobile-preview-error-parser";
import { emit, listen, type NativeEvent, type UnlistenFn } from "./native-bridge";

export const EVENT_PREVIEW_ERROR_DETECTED = "mobile-preview:error-detected";

/** A detected error as it travels: another window's parser may know kinds this one does not. */
export type TransportedPreviewError = Omit<DetectedPreviewError, "kind"> & { kind: string };

export interface PreviewErrorDetectedEvent {
  projectRoot: string;
  /** Milliseconds since the epoch when the page closed the block. */
  detectedAt: number;
  error: TransportedPreviewError;
}

export interface PreviewErrorBridge {
  emitFn: (event: string, payload?: unknown) => Promise<void>;
  listenFn: <T>(event: string, handler: (event: NativeEvent<T>) => void) => Promise<UnlistenFn>;
}

const defaultBridge: PreviewErrorBridge = { emitFn: emit, listenFn: listen };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The event in `payload`, or null when its shape is not one; non-text stack entries are dropped. */
export function parsePreviewErrorEvent(payload: unknown): PreviewErrorDetectedEvent | null {
  if (!isRecord(payload)) return null;
  const { projectRoot, detectedAt, error } = payload;
  if (typeof projectRoot !== "string" || projectRoot === "" || typeof detectedAt !== "number") return null;
  if (!isRecord(error)) return null;
  const { kind, message, fingerprint, stack } = error;
  if (typeof kind !== "string" || typeof message !== "string") return null;
  if (typeof fingerprint !== "string" || fingerprint === "") return null;
  const frames = Array.isArray(stack) ? stack.filter((frame): frame is string => typeof frame === "string") : [];
  return { projectRoot, detectedAt, error: { kind, message, stack: frames, fingerprint } };
}

/** Sends the event to every window; answers false when the shell refused it, never raises. */
export async function publishPreviewError(
  event: PreviewErrorDetectedEvent,
  bridge: PreviewErrorBridge = defaultBridge,
): Promise<boolean> {
  try {
    await bridge.emitFn(EVENT_PREVIEW_ERROR_DETECTED, event);
    return true;
  } catch {
    return false;
  }
}

/** Subscribes to detected errors; only well-formed payloads reach the handler. */
export function onPreviewErrorDetected(
  handler: (event: PreviewErrorDetectedEvent) => void,
  bridge: PreviewErrorBridge = defaultBridge,
): Promise<UnlistenFn> {
  return bridge.listenFn<unknown>(EVENT_PREVIEW_ERROR_DETECTED, ({ payload }) => {
    const event = parsePreviewErrorEvent(payload);
    if (event !== null) handler(event);
  });
}
