import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useCustomModesStore } from "../../stores/custom-modes-store";
import { useSessionStore } from "../../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import {
  CHAT_MODE_OPTIONS,
  chatModeAvailability,
  fallbackMode,
  switchMode,
  type ModeAvailabilityInput,
} from "./chat-modes";

let bridge: FakeBridge;
let failType: string | null;

const sent = () =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as { type: string; data: Record<string, unknown> });

beforeEach(() => {
  failType = null;
  bridge = installFakeBridge((cmd, args) => {
    if (cmd === "ws_send" && failType !== null && String(args.json).includes(`"type":"${failType}"`)) {
      throw "ws not connected";
    }
    return null;
  });
});

afterEach(() => {
  useSessionStore.getState().reset();
  useCustomModesStore.getState().reset();
});

const answer = (yes: boolean) => ({ confirm: vi.fn(() => yes) });

describe("switchMode", () => {
  it("asks before discarding a waiting plan and sends nothing on no", async () => {
    useSessionStore.setState({ currentMode: "plan", permissionMode: "plan", pendingPlan: true, conversationId: "c1" });
    const deps = answer(false);
    await switchMode("aiChat", deps);
    expect(deps.confirm).toHaveBeenCalledWith(
      "A plan is waiting for approval. Switching mode will discard it. Continue?",
    );
    expect(sent()).toEqual([]);
    expect(useSessionStore.getState().currentMode).toBe("plan");

    await switchMode("aiChat", answer(true));
    const [discarded, modeSwitch] = sent();
    expect(discarded).toEqual({ type: "ai.plan.discarded", data: { conversationId: "c1" } });
    expect(modeSwitch).toMatchObject({
      type: "mode.switch",
      data: { conversationId: "c1", fromSurfaceMode: "plan", toSurfaceMode: "aiChat", discardedPlan: true },
    });
    expect(useSessionStore.getState()).toMatchObject({
      currentMode: "aiChat",
      permissionMode: "auto_run",
      pendingPlan: false,
    });
  });

  it("cancels an active cascade flow before switching", async () => {
    useSessionStore.setState({ currentMode: "cascade", activeCascadeFlowId: "f1", conversationId: "c1" });
    useCustomModesStore.setState({ activeModeId: "m1" });
    await switchMode("aiChat", answer(true));
    const [cancel, modeSwitch] = sent();
    expect(cancel).toEqual({ type: "cascade.flow.cancel", data: { conversationId: "c1", flowId: "f1" } });
    expect(Object.keys(modeSwitch?.data ?? {})).toEqual([
      "conversationId",
      "fromSurfaceMode",
      "toSurfaceMode",
      "fromModeId",
      "toModeId",
      "discardedPlan",
      "cancelledCascadeFlowId",
      "timestamp",
    ]);
    expect(modeSwitch?.data).toMatchObject({ cancelledCascadeFlowId: "f1", fromModeId: "m1", toModeId: "m1" });
    expect(useSessionStore.getState().activeCascadeFlowId).toBeNull();
  });

  it("changes the mode without a conversation, and not when the discard cannot be sent", async () => {
    useSessionStore.setState({ currentMode: "aiChat" });
    await switchMode("plan", answer(true));
    expect(sent()).toEqual([]);
    expect(useSessionStore.getState()).toMatchObject({ currentMode: "plan", permissionMode: "plan" });

    useSessionStore.setState({ pendingPlan: true, conversationId: "c1" });
    failType = "ai.plan.discarded";
    await switchMode("agent", answer(true));
    expect(useSessionStore.getState()).toMatchObject({ currentMode: "plan", pendingPlan: true });
  });
});

describe("chat mode availability", () => {
  const ready: ModeAvailabilityInput = {
    runtimeSessionId: "runtime-1",
    workspacePath: "/work/app",
    modelRefusal: null,
    capabilitiesHydrated: false,
    clientFeatures: {},
  };
  const byValue = (value: string) => CHAT_MODE_OPTIONS.find((o) => o.value === value)!;

  it("needs a folder and a runtime for Agent and Cascade", () => {
    for (const input of [
      { ...ready, runtimeSessionId: null },
      { ...ready, workspacePath: null },
    ]) {
      expect(chatModeAvailability(byValue("agent"), input)).toMatchObject({
        available: false,
        tooltip: "Agent mode requires an open folder and an active desktop runtime.",
      });
      expect(chatModeAvailability(byValue("cascade"), input).tooltip).toBe(
        "Cascade mode requires an open folder and an active desktop runtime.",
      );
      expect(fallbackMode("agent", input)).toBe("aiChat");
    }
    expect(chatModeAvailability(byValue("agent"), ready)).toEqual({
      available: true,
      tooltip: "Discuss first; runs tools only for clear tasks",
      needsFolder: false,
      refusedForModel: false,
    });
  });

  it("refuses tool modes for a model without tool calling and modes the gateway did not enable", () => {
    const refused = { ...ready, modelRefusal: "no tools" };
    expect(chatModeAvailability(byValue("agent"), refused)).toMatchObject({ available: false, tooltip: "no tools" });
    expect(fallbackMode("agent", refused)).toBe("aiChat");
    expect(chatModeAvailability(byValue("plan"), ready).available).toBe(true);
    const hydrated = { ...ready, capabilitiesHydrated: true, clientFeatures: { cascade: true } };
    expect(chatModeAvailability(byValue("plan"), hydrated)).toMatchObject({
      available: false,
      tooltip: "Plan mode is not enabled for this desktop workspace.",
    });
    expect(chatModeAvailability(byValue("cascade"), hydrated).available).toBe(true);
    expect(fallbackMode("plan", hydrated)).toBe("aiChat");
  });
});
