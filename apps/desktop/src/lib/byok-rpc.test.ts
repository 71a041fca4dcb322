import { afterEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge } from "../test/fake-bridge";
import { handleByokRpcEvent, hasPendingByokRequest, sendByokRequest } from "./byok-rpc";

afterEach(() => vi.useRealTimers());

async function pending(bridge: ReturnType<typeof installFakeBridge>): Promise<string> {
  await vi.waitFor(() => expect(bridge.calls).toHaveLength(1));
  return (JSON.parse((bridge.calls[0]?.args as { json: string }).json) as { requestId: string }).requestId;
}

describe("key requests", () => {
  it("resolves with the reply's data and claims only replies of a waiting id", async () => {
    const bridge = installFakeBridge();
    const reply = sendByokRequest("api_keys.delete", "api-keys-delete", { provider: "openai" }, 15_000);
    const requestId = await pending(bridge);
    expect(handleByokRpcEvent({ type: "stream_token", requestId })).toBe(false);
    expect(handleByokRpcEvent({ type: "api_keys.delete.response", requestId, data: { success: true } })).toBe(true);
    await expect(reply).resolves.toEqual({ success: true });
    expect(handleByokRpcEvent({ type: "api_keys.delete.response", requestId })).toBe(false);
  });

  it("fails with the data's error text, else the default, and times out", async () => {
    vi.useFakeTimers();
    const bridge = installFakeBridge();
    const failed = sendByokRequest("api_keys.list", "api-keys-list", undefined, 15_000);
    const requestId = await pending(bridge);
    handleByokRpcEvent({ type: "api.keys.error", requestId, data: { error: "denied" } });
    await expect(failed).rejects.toThrow("denied");

    const late = sendByokRequest("api_keys.list", "api-keys-list", undefined, 15_000);
    const expectation = expect(late).rejects.toThrow("BYOK request timed out");
    await vi.advanceTimersByTimeAsync(15_000);
    await expectation;
    const lateId = (JSON.parse((bridge.calls[1]?.args as { json: string }).json) as { requestId: string }).requestId;
    expect(hasPendingByokRequest(lateId)).toBe(false);
    expect(handleByokRpcEvent({ type: "api_keys.list.response", requestId: lateId })).toBe(false);
  });
});
