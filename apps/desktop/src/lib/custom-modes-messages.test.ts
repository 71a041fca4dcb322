import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useConnectionStore } from "../stores/connection-store";
import { useCustomModesStore } from "../stores/custom-modes-store";
import { useTimelineStore } from "../stores/timeline-store";
import { installFakeBridge } from "../test/fake-bridge";
import type { WsEvent } from "../types/native-ipc";
import { dispatchWsEvent } from "./ws-dispatch";

const message = (data: unknown): WsEvent => ({ kind: "message", data });
const mode = (id: string, name = id) => ({ id, name, icon: "eye" });

beforeEach(() => installFakeBridge());

afterEach(() => {
  useCustomModesStore.getState().reset();
  useTimelineStore.getState().reset();
  useConnectionStore.getState().reset();
});

describe("custom mode messages", () => {
  it("replaces the list, dropping invalid entries and an active mode that is gone", () => {
    useCustomModesStore.setState({ activeModeId: "m2" });
    dispatchWsEvent(
      message({ type: "custom_modes_response", data: { type: "mode_list", modes: [mode("m1"), { id: "x" }] } }),
    );
    expect(useCustomModesStore.getState()).toMatchObject({ hydrated: true, activeModeId: null });
    expect(useCustomModesStore.getState().modes.map((m) => m.id)).toEqual(["m1"]);

    dispatchWsEvent(message({ type: "custom_modes_response", data: { type: "mode_switched", mode: mode("m3") } }));
    dispatchWsEvent(
      message({ type: "custom_modes_response", data: { type: "mode_created", mode: mode("m1", "New") } }),
    );
    expect(useCustomModesStore.getState().modes.map((m) => [m.id, m.name])).toEqual([
      ["m1", "New"],
      ["m3", "m3"],
    ]);
    expect(useCustomModesStore.getState().activeModeId).toBe("m3");
    dispatchWsEvent(message({ type: "custom_modes_response", data: { type: "mode_deleted", modeId: "m3" } }));
    expect(useCustomModesStore.getState().activeModeId).toBeNull();
  });

  it("reports a mode error from the message's own error text in the store and the timeline", () => {
    useCustomModesStore.setState({ loading: true, generating: true });
    dispatchWsEvent(message({ type: "mode_error", error: "x", data: { error: "inner" } }));
    expect(useCustomModesStore.getState()).toMatchObject({ error: "x", loading: false, generating: false });
    expect(useTimelineStore.getState().items).toMatchObject([{ kind: "system-notice", variant: "error", text: "x" }]);
    dispatchWsEvent(message({ type: "mode_error" }));
    expect(useCustomModesStore.getState().error).toBe("Custom mode request failed.");
  });

  it("keeps a valid generated draft with its usage and refuses one without a system prompt", () => {
    useCustomModesStore.setState({ generating: true });
    dispatchWsEvent(message({ type: "mode.generated", data: { draft: { name: "N", icon: "i" } } }));
    expect(useCustomModesStore.getState()).toMatchObject({
      generating: false,
      generatedDraft: null,
      error: "Generated mode payload was invalid.",
    });
    dispatchWsEvent(
      message({
        type: "mode.generated",
        data: { draft: { name: "N", icon: "i", systemPrompt: "p" }, tokensUsed: { input: 10, output: 20 } },
      }),
    );
    expect(useCustomModesStore.getState()).toMatchObject({
      generatedDraft: { name: "N", systemPrompt: "p" },
      generatedUsage: { inputTokens: 10, outputTokens: 20 },
      error: null,
    });
    dispatchWsEvent(message({ type: "custom_modes_response", data: { type: "mode_created", mode: mode("g1") } }));
    expect(useCustomModesStore.getState().generatedDraft).toBeNull();
  });
});
