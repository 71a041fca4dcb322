import { describe, expect, it } from "vitest";

import { installFakeBridge } from "../test/fake-bridge";
import { Channel, currentWindow, invoke, isNativeRuntime } from "./native-bridge";

describe("page bridge", () => {
  it("knows whether the page runs inside the desktop shell", () => {
    expect(isNativeRuntime()).toBe(false);
    installFakeBridge();
    expect(isNativeRuntime()).toBe(true);
  });

  it("hands a channel to a command by its id and delivers its messages", async () => {
    const bridge = installFakeBridge();
    const channel = new Channel<number>();
    const received: number[] = [];
    channel.onmessage = (m) => received.push(m);
    await invoke("ws_connect", { events: channel });
    expect(bridge.calls[0]?.args).toEqual({ events: `__CHANNEL__:${channel.id}` });
    bridge.fire(channel.id, 1);
    bridge.fire(channel.id, 2);
    expect(received).toEqual([1, 2]);
  });

  it("follows the window's focus until told to stop", async () => {
    const listeners = new Map<string, number>();
    const bridge = installFakeBridge((cmd, args) => {
      if (cmd === "plugin:event|listen") listeners.set(args.event as string, args.handler as number);
      return cmd === "plugin:event|listen" ? listeners.size : null;
    });
    const seen: boolean[] = [];
    const stop = await currentWindow.onFocusChanged((focused) => seen.push(focused));
    bridge.fire(listeners.get("kestrovale://blur")!, { event: "kestrovale://blur", id: 2, payload: null });
    bridge.fire(listeners.get("kestrovale://focus")!, { event: "kestrovale://focus", id: 1, payload: null });
    stop();
    bridge.fire(listeners.get("kestrovale://blur")!, { event: "kestrovale://blur", id: 2, payload: null });
    expect(seen).toEqual([false, true]);
    expect(bridge.calls.filter((c) => c.cmd === "plugin:event|unlisten").map((c) => c.args)).toEqual([
      { event: "kestrovale://focus", eventId: 1 },
      { event: "kestrovale://blur", eventId: 2 },
    ]);
  });
});
