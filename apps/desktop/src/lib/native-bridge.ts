// The one place where the user interface touches the desktop shell: its page bridge
// (window.__KESTROVALE__), which the shell injects only into the top-level document of the
// application's own pages. Everything else reaches native code through this module.

interface PageBridge {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  transformCallback(callback: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __KESTROVALE__?: PageBridge;
  }
}

export type InvokeArgs = Record<string, unknown>;
export type UnlistenFn = () => void;

/** An application event as a listener receives it. */
export interface NativeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

const BRIDGE_MISSING = "the desktop shell's page bridge is not available";
const FOCUS_EVENT = "kestrovale://focus";
const BLUR_EVENT = "kestrovale://blur";
const DRAG_EVENTS = {
  enter: "kestrovale://drag-enter",
  over: "kestrovale://drag-over",
  drop: "kestrovale://drag-drop",
  leave: "kestrovale://drag-leave",
} as const;

/** A native file drag over the page's own window; enter and drop carry the files' paths. */
export type DragDropEvent = { type: "enter" | "drop"; paths: string[] } | { type: "over" | "leave" };

function bridge(): PageBridge {
  const found = typeof window === "undefined" ? undefined : window.__KESTROVALE__;
  if (found === undefined) throw new Error(BRIDGE_MISSING);
  return found;
}

/** True inside the desktop shell, false in a plain browser. */
export function isNativeRuntime(): boolean {
  return typeof window !== "undefined" && "__KESTROVALE__" in window;
}

/**
 * The shell's URL for a local file: "asset://localhost/" and the percent-encoded absolute path.
 * The shell serves no such URLs, so a page showing them loads nothing from them.
 */
export function localFileUrl(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}

/**
 * Calls a native command. The promise settles with the command's answer or rejects with its
 * failure text; outside the shell it rejects with an Error (it never throws at the call).
 */
export function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return bridge().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * A one-way stream of messages from a native command to the page, in send order. Passed as a
 * command argument, it travels as "__CHANNEL__:<id>".
 */
export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};

  constructor() {
    this.id = bridge().transformCallback((message) => this.onmessage(message as T));
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

/** Subscribes to an application event; resolves to the function that ends the subscription. */
export async function listen<T>(event: string, handler: (event: NativeEvent<T>) => void): Promise<UnlistenFn> {
  const page = bridge();
  const callback = page.transformCallback((payload) => handler(payload as NativeEvent<T>));
  let eventId: unknown;
  try {
    eventId = await page.invoke("plugin:event|listen", { event, handler: callback });
  } catch (error) {
    page.unregisterCallback(callback);
    throw error;
  }
  return () => {
    page.unregisterCallback(callback);
    void page.invoke("plugin:event|unlisten", { event, eventId }).catch(() => {});
  };
}

/** Sends an application event to the listeners of every window. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload });
}

/** The window focus of the page's own window. */
export const currentWindow = {
  isFocused(): Promise<boolean> {
    return invoke<boolean>("plugin:window|is_focused");
  },

  /** Calls `handler` with true when the window gains the focus and false when it loses it. */
  async onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn> {
    const stopFocus = await listen<null>(FOCUS_EVENT, () => handler(true));
    try {
      const stopBlur = await listen<null>(BLUR_EVENT, () => handler(false));
      return () => {
        stopFocus();
        stopBlur();
      };
    } catch (error) {
      stopFocus();
      throw error;
    }
  },

  /** Follows native file drags over this window; all four subscriptions or none. */
  async onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
    const pathsOf = (payload: unknown): string[] => {
      const paths = typeof payload === "object" && payload !== null && "paths" in payload ? payload.paths : null;
      return Array.isArray(paths) ? paths.filter((p): p is string => typeof p === "string") : [];
    };
    const stops: UnlistenFn[] = [];
    try {
      stops.push(
        await listen<unknown>(DRAG_EVENTS.enter, (e) => handler({ type: "enter", paths: pathsOf(e.payload) })),
      );
      stops.push(await listen<unknown>(DRAG_EVENTS.over, () => handler({ type: "over" })));
      stops.push(await listen<unknown>(DRAG_EVENTS.drop, (e) => handler({ type: "drop", paths: pathsOf(e.payload) })));
      stops.push(await listen<unknown>(DRAG_EVENTS.leave, () => handler({ type: "leave" })));
    } catch (error) {
      for (const stop of stops) stop();
      throw error;
    }
    return () => {
      for (const stop of stops) stop();
    };
  },
};
