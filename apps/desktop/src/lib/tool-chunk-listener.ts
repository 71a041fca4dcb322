// Feeds the live output of running terminal commands (the native "tool-chunk" event) into the
// command store. One subscription per page, however often the connection hook starts it.
import { useCommandStore } from "../stores/command-store";
import { isJsonObject } from "./gateway/gateway-message";
import { listen, type NativeEvent, type UnlistenFn } from "./native-bridge";

export interface ToolChunkEvent {
  requestId: string;
  stream: "stdout" | "stderr";
  data: string;
}

type ListenFn = (event: string, handler: (event: NativeEvent<unknown>) => void) => Promise<UnlistenFn>;
type ApplyFn = (event: ToolChunkEvent) => void;

const TOOL_CHUNK_EVENT = "tool-chunk";

// The pending or settled subscription, so that a second call during the first one's set-up
// shares it instead of subscribing twice.
let subscription: Promise<UnlistenFn> | null = null;

export function parseToolChunkEvent(value: unknown): ToolChunkEvent | null {
  if (!isJsonObject(value)) return null;
  const { requestId, stream, data } = value;
  if (typeof requestId !== "string" || requestId === "") return null;
  if (stream !== "stdout" && stream !== "stderr") return null;
  if (typeof data !== "string") return null;
  return { requestId, stream, data };
}

export function applyToolChunk(event: ToolChunkEvent): void {
  if (event.requestId === "" || event.data === "") return;
  useCommandStore.getState().appendOutput(event.requestId, event.stream, event.data);
}

export function setupToolChunkListener(options: { listen?: ListenFn; apply?: ApplyFn } = {}): Promise<UnlistenFn> {
  if (subscription !== null) return subscription;
  const subscribe = options.listen ?? (listen as ListenFn);
  const apply = options.apply ?? applyToolChunk;
  const started = subscribe(TOOL_CHUNK_EVENT, (event) => {
    const chunk = parseToolChunkEvent(event.payload);
    if (chunk !== null) apply(chunk);
  }).then((unlisten) => {
    let done = false;
    const stop: UnlistenFn = () => {
      if (done) return;
      done = true;
      if (subscription === started) subscription = null;
      unlisten();
    };
    return stop;
  });
  subscription = started;
  // A failed subscription must not block the next attempt.
  started.catch(() => {
    if (subscription === started) subscription = null;
  });
  return started;
}

export function resetToolChunkListener(): void {
  const current = subscription;
  subscription = null;
  void current?.then((stop) => stop()).catch(() => {});
}
