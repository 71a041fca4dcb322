import { describe, expect, it } from "vitest";

import { INCOMING_MESSAGE_TYPES, OUTGOING_MESSAGE_TYPES, resolveGatewayPayload } from "./gateway-message";

describe("resolveGatewayPayload", () => {
  it("lays payload over the message and ignores data when both are objects", () => {
    const merged = resolveGatewayPayload({
      type: "x",
      requestId: "a",
      data: { requestId: "b", k: 1 },
      payload: { k: 2 },
    });
    expect(merged.requestId).toBe("a");
    expect(merged.k).toBe(2);
  });

  it("lets data fields win over top-level fields of the same name", () => {
    const merged = resolveGatewayPayload({ type: "x", requestId: "a", data: { requestId: "b" } });
    expect(merged.requestId).toBe("b");
  });

  it("reads only the top level when data is an array or a text", () => {
    for (const data of [[1, 2], "text", null]) {
      const message = { type: "x", requestId: "a", data };
      expect(resolveGatewayPayload(message)).toEqual(message);
    }
  });
});

describe("message catalogue", () => {
  it("names 255 distinct types, two of them in both directions", () => {
    const all = new Set([...OUTGOING_MESSAGE_TYPES, ...INCOMING_MESSAGE_TYPES]);
    expect(all.size).toBe(255);
    const both = OUTGOING_MESSAGE_TYPES.filter((t) => INCOMING_MESSAGE_TYPES.includes(t));
    expect(both.sort()).toEqual(["ai.plan.discarded", "file_list"]);
  });
});
