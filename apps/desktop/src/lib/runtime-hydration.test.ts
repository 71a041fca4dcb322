import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useSessionStore } from "../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { requestSupplementalHydration } from "./runtime-hydration";

let bridge: FakeBridge;
const sent = () =>
  bridge.calls.filter((c) => c.cmd === "ws_send").map((c) => JSON.parse((c.args as { json: string }).json));

beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => useSessionStore.getState().reset());

describe("requestSupplementalHydration", () => {
  it("asks for checkpoints and agents of this runtime session", async () => {
    useSessionStore.setState({ runtimeSessionId: "r1", conversationId: "c1", workspace: { path: "/w", name: "w" } });
    await requestSupplementalHydration(["checkpoint", "cloud_agent"]);
    expect(sent()).toEqual([
      { type: "checkpoint.list", data: { workspaceId: "desktop:/w", conversationId: "c1", targetSession: "r1" } },
      { type: "background.agent.list", data: { conversationId: "c1", targetSession: "r1" } },
    ]);
  });

  it("sends nothing without a runtime session and no checkpoint list without a workspace", async () => {
    await requestSupplementalHydration(["checkpoint", "cloud_agent"]);
    expect(sent()).toEqual([]);
    useSessionStore.setState({ runtimeSessionId: "r1" });
    await requestSupplementalHydration(["checkpoint"]);
    expect(sent()).toEqual([]);
  });
});
