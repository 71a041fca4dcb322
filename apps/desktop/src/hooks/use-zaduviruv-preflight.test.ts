import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { useZaduviruvStore } from "../stores/zaduviruv-store";
import { useZaduviruvPreflight } from "./use-zaduviruv-preflight";

let bridge: FakeBridge;
const sent = () =>
  bridge.calls.filter((c) => c.cmd === "ws_send").map((c) => JSON.parse((c.args as { json: string }).json));

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
  useZaduviruvStore.getState().setPreferences({ enabled: true });
});

afterEach(() => {
  vi.useRealTimers();
  useZaduviruvStore.setState(useZaduviruvStore.getInitialState(), true);
});

function typeInto(onPromptChange: (text: string) => void, text: string) {
  for (let i = 1; i <= text.length; i++) {
    onPromptChange(text.slice(0, i));
    vi.advanceTimersByTime(200);
  }
}

describe("useZaduviruvPreflight", () => {
  it("sends one request 1,500 ms after the last keystroke of a burst, nothing for short text", async () => {
    const { result } = renderHook(() => useZaduviruvPreflight(""));
    typeInto(result.current.onPromptChange, "fix");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(sent()).toEqual([]);

    result.current.onPromptChange("fix  ");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(sent()).toEqual([]);

    typeInto(result.current.onPromptChange, "fix it");
    await vi.advanceTimersByTimeAsync(1_299);
    expect(sent()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent()).toEqual([{ type: "ai.preflight.estimate.request", data: { conversationId: "", prompt: "fix it" } }]);
  });

  it.each([
    ["the controls are switched off", () => useZaduviruvStore.getState().setPreferences({ enabled: false })],
    [
      "background estimation is switched off",
      () => useZaduviruvStore.getState().setPreferences({ backgroundEstimation: false }),
    ],
  ])("sends nothing when %s during the wait", async (_name, change) => {
    const { result } = renderHook(() => useZaduviruvPreflight("c1"));
    result.current.onPromptChange("fix it");
    await vi.advanceTimersByTimeAsync(700);
    act(change);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(sent()).toEqual([]);
  });

  it("sends nothing when the conversation changes or the composer goes away during the wait", async () => {
    const { result, rerender, unmount } = renderHook(({ id }) => useZaduviruvPreflight(id), {
      initialProps: { id: "c1" },
    });
    result.current.onPromptChange("fix it");
    rerender({ id: "c2" });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(sent()).toEqual([]);

    result.current.onPromptChange("fix it again");
    await vi.advanceTimersByTimeAsync(1_500);
    expect(sent()).toEqual([
      { type: "ai.preflight.estimate.request", data: { conversationId: "c2", prompt: "fix it again" } },
    ]);

    result.current.onPromptChange("and more");
    unmount();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(sent()).toHaveLength(1);
  });

  it("sends nothing while the controls are off", async () => {
    useZaduviruvStore.getState().setPreferences({ enabled: false });
    const { result } = renderHook(() => useZaduviruvPreflight(""));
    result.current.onPromptChange("fix it");
    await vi.advanceTimersByTimeAsync(5_000);
    expect(sent()).toEqual([]);
  });
});
