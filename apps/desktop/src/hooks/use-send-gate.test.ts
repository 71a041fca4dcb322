import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";
import type { ChatAttachment } from "../types/session";
import { useSendGate } from "./use-send-gate";

const attachment: ChatAttachment = { id: "a", name: "a.txt", type: "text/plain", size: 1, content: "eA==" };

function setStream(active: boolean) {
  act(() => useTimelineStore.setState({ activeStreamItemId: active ? "s1" : null }));
}

function setup(ready = true) {
  const sent: string[] = [];
  const sender = vi.fn(async (text: string) => {
    sent.push(text);
  });
  const hook = renderHook(({ isReady }) => useSendGate(sender, isReady), { initialProps: { isReady: ready } });
  return { sent, sender, hook };
}

const notices = () =>
  useTimelineStore.getState().items.flatMap((item) => (item.kind === "system-notice" ? [item.text] : []));

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  useTimelineStore.setState(useTimelineStore.getInitialState(), true);
  useSessionStore.setState(useSessionStore.getInitialState(), true);
});

describe("useSendGate", () => {
  it("queues a message during a run and sends it once the run ends and the runtime is ready", async () => {
    const { sent, sender, hook } = setup(false);
    setStream(true);
    await act(() => hook.result.current.sendOrQueue("later", [attachment]));
    expect(sent).toEqual([]);
    expect(notices()).toEqual(["Message queued and will send when the current agent run finishes."]);
    expect(hook.result.current.queuedCount).toBe(1);

    setStream(false);
    expect(sent).toEqual([]);
    hook.rerender({ isReady: true });
    await act(async () => {});
    expect(sender).toHaveBeenCalledWith("later", [attachment]);
    expect(hook.result.current.queuedCount).toBe(0);
  });

  it("sends two queued messages one after the other, each after the gate closes", async () => {
    const { sent, hook } = setup();
    setStream(true);
    await act(() => hook.result.current.sendOrQueue("one"));
    await act(() => hook.result.current.sendOrQueue("two"));
    setStream(false);
    await act(async () => {});
    expect(sent).toEqual(["one"]);

    // The answer to "one" starts streaming: the gate closes, "two" waits for that run.
    setStream(true);
    setStream(false);
    await act(async () => {});
    expect(sent).toEqual(["one", "two"]);
  });

  it("releases the gate after 15 seconds in Chat when no stream starts", async () => {
    const { sent, hook } = setup();
    await act(() => hook.result.current.sendOrQueue("first"));
    await act(() => hook.result.current.sendOrQueue("second"));
    expect(sent).toEqual(["first"]);
    await act(async () => vi.advanceTimersByTime(14_999));
    expect(sent).toEqual(["first"]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(sent).toEqual(["first", "second"]);
  });

  it("in Plan mode sends a second message at once", async () => {
    useSessionStore.setState({ currentMode: "plan" });
    const { sent, hook } = setup();
    await act(() => hook.result.current.sendOrQueue("first"));
    await act(() => hook.result.current.sendOrQueue("second"));
    expect(sent).toEqual(["first", "second"]);
    expect(notices()).toEqual([]);
  });

  it("puts a message whose drain fails back at the head of the queue", async () => {
    const { hook, sender } = setup();
    setStream(true);
    await act(() => hook.result.current.sendOrQueue("one"));
    await act(() => hook.result.current.sendOrQueue("two"));
    sender.mockRejectedValueOnce(new Error("link down"));
    setStream(false);
    await act(async () => {});
    expect(sender).toHaveBeenCalledTimes(1);
    expect(hook.result.current.queuedCount).toBe(2);

    // The next run's end retries, "one" first.
    setStream(true);
    setStream(false);
    await act(async () => {});
    expect(sender.mock.calls.map((call) => call[0])).toEqual(["one", "one"]);
  });

  it("rethrows a failing direct send and leaves the gate closed", async () => {
    const { hook, sender } = setup();
    sender.mockRejectedValueOnce(new Error("no session"));
    await expect(act(() => hook.result.current.sendOrQueue("x"))).rejects.toThrow("no session");
    await act(() => hook.result.current.sendOrQueue("y"));
    expect(sender.mock.calls.map((call) => call[0])).toEqual(["x", "y"]);
  });
});
