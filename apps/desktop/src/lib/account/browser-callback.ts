// Waits for the deep link that completes a flow the user finishes in the system browser (sign-in
// with a provider, connecting a GitHub account): listens for the links the program receives,
// opens the flow's page, and settles on the first link that answers it, on the time-out, or on a
// failure to listen or to open the browser.
import { openerPlugin } from "../../types/native-ipc";
import { listen, type UnlistenFn } from "../native-bridge";

const NEW_URL_EVENT = "deep-link://new-url";

export interface BrowserCallbackFlow<T> {
  /** The page to open in the system browser. */
  url: string;
  timeoutMs: number;
  /** The callback a received link carries for this flow; null when the link is not it. */
  match: (link: string) => T | null;
  timedOut: () => Error;
  /** `cause` is the failure's message, "" when it has none. */
  listenFailed: (cause: string) => Error;
  openFailed: (cause: string) => Error;
}

/** A failure's message: its text, the failure itself when a string, else "". */
export function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "";
}

export function waitForBrowserCallback<T>(flow: BrowserCallbackFlow<T>): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    let unlisten: UnlistenFn | null = null;
    let settled = false;
    let listenerFailure: Error | null = null;
    const finish = (outcome: () => void) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      unlisten?.();
      outcome();
    };
    const timer = setTimeout(() => finish(() => reject(flow.timedOut())), flow.timeoutMs);
    const onUrls = (urls: unknown) => {
      for (const link of Array.isArray(urls) ? urls : []) {
        const callback = typeof link === "string" ? flow.match(link) : null;
        if (callback !== null) return finish(() => resolve(callback));
      }
    };
    const registered = listen<unknown>(NEW_URL_EVENT, (event) => onUrls(event.payload)).then(
      (stop) => {
        if (settled) stop();
        else unlisten = stop;
      },
      (error: unknown) => {
        listenerFailure = flow.listenFailed(messageOf(error));
      },
    );
    // A failed listener still opens the page, and the failure is reported once it is open.
    void registered.then(() =>
      openerPlugin.openUrl(flow.url).then(
        () => {
          const failure = listenerFailure;
          if (failure !== null) finish(() => reject(failure));
        },
        (error: unknown) => {
          const failure = flow.openFailed(messageOf(error));
          finish(() => reject(failure));
        },
      ),
    );
  });
}
