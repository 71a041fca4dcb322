import { afterEach, describe, expect, it, vi } from "vitest";

import { useCommandStore } from "../stores/command-store";
import { installFakeBridge } from "../test/fake-bridge";
import { parseToolChunkEvent, resetToolChunkListener, setupToolChunkListener } from "./tool-chunk-listener";

afterEach(() => {
  resetToolChunkListener();
  useCommandStore.getState().reset();
});

describe("tool-chunk listener", () => {
  it("reads only well-formed chunk events", () => {
    expect(parseToolChunkEvent({ requestId: "r", stream: "stdout", data: "" })).toEqual({
      requestId: "r",
      stream: "stdout",
      data: "",
    });
    expect(parseToolChunkEvent({ requestId: "", stream: "stdout", data: "x" })).toBeNull();
    expect(parseToolChunkEvent({ requestId: "r", stream: "stdin", data: "x" })).toBeNull();
    expect(parseToolChunkEvent({ requestId: "r", stream: "stderr", data: 1 })).toBeNull();
    expect(parseToolChunkEvent(["r"])).toBeNull();
  });

  it("subscribes once and feeds chunks of known runs into the command store", async () => {
    const bridge = installFakeBridge(() => 7);
    const first = setupToolChunkListener();
    const second = setupToolChunkListener();
    const stop = await first;
    expect(await second).toBe(stop);
    const listens = bridge.calls.filter((c) => c.cmd === "plugin:event|listen");
    expect(listens).toEqual([{ cmd: "plugin:event|listen", args: { event: "tool-chunk", handler: 1 } }]);

    useCommandStore.getState().start({ requestId: "r1", tool: "execute_command", command: "printf hi" });
    bridge.fire(1, { event: "tool-chunk", id: 7, payload: { requestId: "r1", stream: "stdout", data: "hi" } });
    bridge.fire(1, { event: "tool-chunk", id: 7, payload: { requestId: "r2", stream: "stdout", data: "lost" } });
    bridge.fire(1, { event: "tool-chunk", id: 7, payload: { requestId: "r1", stream: "stderr", data: "" } });
    expect(useCommandStore.getState().runs).toMatchObject([{ requestId: "r1", stdout: "hi" }]);
    expect(useCommandStore.getState().runs[0]?.stderr).toBeUndefined();

    stop();
    expect(bridge.calls.at(-1)).toEqual({ cmd: "plugin:event|unlisten", args: { event: "tool-chunk", eventId: 7 } });
    const apply = vi.fn();
    await setupToolChunkListener({ apply });
    expect(bridge.calls.filter((c) => c.cmd === "plugin:event|listen")).toHaveLength(2);
  });
});
