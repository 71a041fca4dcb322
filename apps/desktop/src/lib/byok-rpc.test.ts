import { afterEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge } from "../test/fake-bridge";
import {
  deleteApiKey,
  discoverModels,
  handleByokRpcEvent,
  hasPendingByokRequest,
  listApiKeys,
  sendByokRequest,
  storeApiKey,
  verifyByokModel,
} from "./byok-rpc";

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

const framesOf = (bridge: ReturnType<typeof installFakeBridge>) =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as Record<string, unknown>);

describe("the six requests", () => {
  it("stores a key as {type, requestId, data} and resolves with the masked preview", async () => {
    const bridge = installFakeBridge();
    const stored = storeApiKey("groq", "k1");
    await vi.waitFor(() => expect(framesOf(bridge)).toHaveLength(1));
    const [frame] = framesOf(bridge);
    expect(Object.keys(frame ?? {})).toEqual(["type", "requestId", "data"]);
    expect(frame).toEqual({
      type: "api_keys.store",
      requestId: expect.stringMatching(/^api-keys-store-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/),
      data: { provider: "groq", apiKey: "k1" },
    });
    const requestId = frame?.requestId as string;
    handleByokRpcEvent({
      type: "api_keys.store.response",
      requestId,
      data: { success: true, provider: "groq", masked: "gsk_…k1" },
    });
    await expect(stored).resolves.toBe("gsk_…k1");
  });

  it("refuses a blank key or model before sending anything", async () => {
    const bridge = installFakeBridge();
    await expect(storeApiKey("groq", "  ")).rejects.toThrow("API key is required");
    await expect(verifyByokModel({ provider: "groq", model: " " })).rejects.toThrow("Model is required");
    expect(bridge.calls).toEqual([]);
  });

  it("lists keys without a data key, keeping known providers and their previews only", async () => {
    const bridge = installFakeBridge();
    const listed = listApiKeys();
    await vi.waitFor(() => expect(framesOf(bridge)).toHaveLength(1));
    const [frame] = framesOf(bridge);
    expect(frame).toEqual({ type: "api_keys.list", requestId: expect.stringMatching(/^api-keys-list-/) });
    handleByokRpcEvent({
      type: "api_keys.list.response",
      requestId: frame?.requestId as string,
      data: {
        keys: [
          { provider: "anthropic", masked: "sk-…1", createdAt: "2026-01-01", updatedAt: "2026-01-02" },
          { provider: "nope", masked: "x" },
          { provider: "groq" },
        ],
        count: 3,
      },
    });
    await expect(listed).resolves.toEqual([{ provider: "anthropic", masked: "sk-…1" }, { provider: "groq" }]);
  });

  it("sends the endpoint fields only when given, and reads discovery and test replies", async () => {
    const bridge = installFakeBridge();
    const found = discoverModels({ provider: "openrouter", baseUrl: " ", customHeaders: {} });
    const tested = verifyByokModel({
      provider: "ollama",
      model: "llama3.2",
      baseUrl: "http://127.0.0.1:11434/v1",
      customHeaders: { "X-A": "b" },
    });
    await vi.waitFor(() => expect(framesOf(bridge)).toHaveLength(2));
    const [discover, verify] = framesOf(bridge);
    expect(discover).toMatchObject({ type: "api_keys.discover_models", data: { provider: "openrouter" } });
    expect(Object.keys(discover?.data as object)).toEqual(["provider"]);
    expect(verify).toMatchObject({
      type: "byok.model.verify",
      requestId: expect.stringMatching(/^byok-model-verify-/),
      data: {
        provider: "ollama",
        model: "llama3.2",
        baseUrl: "http://127.0.0.1:11434/v1",
        customHeaders: { "X-A": "b" },
      },
    });
    handleByokRpcEvent({
      type: "api_keys.discover_models.response",
      requestId: discover?.requestId as string,
      data: { models: [{ id: "a/b", name: "B" }, { name: "no id" }, { id: "c" }], provider: "openrouter" },
    });
    handleByokRpcEvent({
      type: "byok.model.verify.result",
      requestId: verify?.requestId as string,
      data: { provider: "ollama", model: "llama3.2", status: "rate_limited", statusCode: 429, message: "slow down" },
    });
    await expect(found).resolves.toEqual({ models: [{ id: "a/b", name: "B" }, { id: "c" }], provider: "openrouter" });
    await expect(tested).resolves.toEqual({
      provider: "ollama",
      model: "llama3.2",
      status: "rate_limited",
      statusCode: 429,
      message: "slow down",
    });
  });

  it("fails with the gateway's error text and code", async () => {
    const bridge = installFakeBridge();
    const deleted = deleteApiKey("groq");
    await vi.waitFor(() => expect(framesOf(bridge)).toHaveLength(1));
    handleByokRpcEvent({
      type: "api_keys.error",
      requestId: framesOf(bridge)[0]?.requestId as string,
      error: { code: "BYOK_NO_KEY", message: "no key" },
    });
    await expect(deleted).rejects.toMatchObject({ message: "no key", code: "BYOK_NO_KEY" });
  });

  it.each([
    ["storeApiKey", () => storeApiKey("groq", "k1"), 15_000],
    ["discoverModels", () => discoverModels({ provider: "groq" }), 30_000],
    ["verifyByokModel", () => verifyByokModel({ provider: "groq", model: "m" }), 20_000],
  ])("%s times out after its own limit", async (_name, start, limitMs) => {
    vi.useFakeTimers();
    installFakeBridge();
    let outcome: unknown = "pending";
    start().catch((error: unknown) => {
      outcome = error;
    });
    await vi.advanceTimersByTimeAsync(limitMs - 1);
    expect(outcome).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toMatchObject({ message: "BYOK request timed out" });
  });
});
