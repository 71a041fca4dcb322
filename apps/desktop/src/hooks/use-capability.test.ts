import { renderHook } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";

import { readFeatureProjection, useCapabilityStore } from "../stores/capability-store";
import { useCapability } from "./use-capability";

afterEach(() => useCapabilityStore.getState().reset());

describe("useCapability", () => {
  it("waits for the handshake, then follows the desktop's own feature map", () => {
    const { result } = renderHook(() => useCapability("cloud_agent"));
    expect(result.current).toEqual({ available: false, reason: "waiting for handshake" });

    const features = readFeatureProjection({ client: { cloud_agent: true }, role: { mcp: true } });
    act(() => useCapabilityStore.getState().hydrate({ capabilities: ["cloud_agent"], features }));
    expect(result.current).toEqual({ available: true });

    act(() => useCapabilityStore.getState().hydrate({ capabilities: [], features: null }));
    expect(result.current).toEqual({
      available: false,
      reason: "capability 'cloud_agent' not enabled for desktop",
    });
  });

  it("drops a client map that holds a non-boolean value", () => {
    const features = readFeatureProjection({ client: { chat: true, mcp: "on" } });
    expect(features?.client).toEqual({});
    expect(readFeatureProjection([{ client: {} }])).toBeNull();
  });
});
