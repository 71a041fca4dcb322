import { describe, expect, it, vi } from "vitest";

import {
  onPreviewErrorDetected,
  parsePreviewErrorEvent,
  publishPreviewError,
  type PreviewErrorBridge,
} from "./mobile-preview-error-bridge";

const error = { kind: "TypeError", message: "m", stack: ["at a"], fingerprint: "TypeError|at a|m" };
const event = { projectRoot: "/w/app", detectedAt: 5, error };

describe("preview error bridge", () => {
  it("accepts well-formed payloads, keeping only the text frames", () => {
    expect(parsePreviewErrorEvent(event)).toEqual(event);
    expect(parsePreviewErrorEvent({ ...event, error: { ...error, stack: ["at a", 3, null] } })?.error.stack).toEqual([
      "at a",
    ]);
    expect(parsePreviewErrorEvent({ ...event, error: { ...error, stack: "at a" } })?.error.stack).toEqual([]);
  });

  it.each([
    ["an empty fingerprint", { ...event, error: { ...error, fingerprint: "" } }],
    ["an empty project root", { ...event, projectRoot: "" }],
    ["a text detectedAt", { ...event, detectedAt: "5" }],
    ["a missing message", { ...event, error: { ...error, message: undefined } }],
    ["an error that is no object", { ...event, error: "TypeError" }],
    ["no object", null],
  ])("drops a payload with %s", (_name, payload) => {
    expect(parsePreviewErrorEvent(payload)).toBeNull();
  });

  it("publishes to every window and answers false when the shell refuses", async () => {
    const emitted: unknown[] = [];
    const accepting: PreviewErrorBridge = {
      emitFn: async (name, payload) => void emitted.push([name, payload]),
      listenFn: () => Promise.resolve(() => {}),
    };
    expect(await publishPreviewError(event, accepting)).toBe(true);
    expect(emitted).toEqual([["mobile-preview:error-detected", event]]);
    const refusing = { ...accepting, emitFn: () => Promise.reject(new Error("no bus")) };
    expect(await publishPreviewError(event, refusing)).toBe(false);
  });

  it("hands only accepted payloads to the subscriber", async () => {
    let deliver: (payload: unknown) => void = () => {};
    const bridge: PreviewErrorBridge = {
      emitFn: () => Promise.resolve(),
      listenFn: (name, handler) => {
        expect(name).toBe("mobile-preview:error-detected");
        deliver = (payload) => handler({ event: name, id: 1, payload: payload as never });
        return Promise.resolve(() => {});
      },
    };
    const handler = vi.fn();
    await onPreviewErrorDetected(handler, bridge);
    deliver({ ...event, detectedAt: null });
    deliver(event);
    expect(handler.mock.calls).toEqual([[event]]);
  });
});
