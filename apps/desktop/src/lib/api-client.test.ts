import { afterEach, describe, expect, it, vi } from "vitest";

import { installFakeBridge } from "../test/fake-bridge";
import {
  ApiError,
  callNative,
  deleteChatConversation,
  fetchChatConversations,
  fetchProviders,
  login,
  logout,
  me,
  refreshTokens,
  register,
  switchModelSelection,
} from "./api-client";
import { runSerializedNativeAuthOperation } from "./native-auth-queue";

const B = "https://gw.test";

function stubFetch(reply: (url: string, init: RequestInit) => Response) {
  const calls: { url: string; init: RequestInit }[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      calls.push({ url, init });
      return reply(url, init);
    }),
  );
  return calls;
}

const json = (status: number, body: unknown) =>
  new Response(JSON.stringify(body), { status, headers: { "content-type": "application/json" } });

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("callNative", () => {
  it.each<[string, unknown, number, string]>([
    ["a failure text", "HTTP 401", 0, "HTTP 401"],
    ["an object", {}, 0, "Native request failed"],
    ["nothing", undefined, 0, "Native request failed"],
  ])("turns %s into ApiError", async (_, rejection, status, message) => {
    const error = await callNative(() => Promise.reject(rejection)).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: "ApiError", status, message });
  });

  it("passes an Error on unchanged", async () => {
    const original = new TypeError("bridge gone");
    await expect(callNative(() => Promise.reject(original))).rejects.toBe(original);
  });
});

describe("browser road", () => {
  it.each<[string, Response, number, string]>([
    ["a 500 that is not JSON", new Response("oops", { status: 500 }), 500, "HTTP 500"],
    [
      "a refusal with an error part",
      json(401, { success: false, error: { code: "E_AUTH", message: "Bad token" } }),
      401,
      "Bad token",
    ],
    ["a 200 without success", json(200, { success: false, error: { message: "x" } }), 200, "Unexpected response shape"],
    ["an empty 200", new Response("", { status: 200 }), 200, "Unexpected response shape"],
  ])("reads %s as ApiError", async (_, response, status, message) => {
    stubFetch(() => response);
    const error = await me(B, "tok").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status, message });
  });

  it("keeps the gateway's code and sends the bearer token", async () => {
    const calls = stubFetch(() => json(401, { success: false, error: { code: "E_AUTH", message: "Bad token" } }));
    await expect(me(B, "tok")).rejects.toMatchObject({ code: "E_AUTH" });
    expect(calls[0]?.url).toBe("https://gw.test/api/auth/me");
    expect(new Headers(calls[0]?.init.headers).get("authorization")).toBe("Bearer tok");
  });

  it("answers undefined data for a bare success", async () => {
    stubFetch(() => json(200, { success: true }));
    await expect(me(B, "tok")).resolves.toBeUndefined();
  });

  it("builds the conversation query and deletes with an encoded id", async () => {
    const calls = stubFetch((url) =>
      url.includes("/conversations/")
        ? new Response("not json", { status: 200 })
        : json(200, { success: true, data: { conversations: [], total: 0, hasMore: false } }),
    );
    await fetchChatConversations(B, "tok", 20, "a&b");
    await deleteChatConversation(B, "tok", "a/b c");
    expect(calls.map((c) => `${c.init.method} ${c.url}`)).toEqual([
      "GET https://gw.test/api/chat/conversations?page=1&limit=20&ownerSurface=a%26b",
      "DELETE https://gw.test/api/chat/conversations/a%2Fb%20c",
    ]);
  });

  it("reads a refused delete whose body is not JSON as HTTP 404", async () => {
    stubFetch(() => new Response("gone", { status: 404 }));
    await expect(deleteChatConversation(B, "tok", "c1")).rejects.toMatchObject({ status: 404, message: "HTTP 404" });
  });

  it("registers with the source and then signs in", async () => {
    const calls = stubFetch((url) =>
      url.endsWith("/register")
        ? json(201, { success: true, data: { id: "u1" } })
        : json(200, { success: true, data: { accessToken: "a", refreshToken: "r", user: {} } }),
    );
    const answer = await register(B, {
      email: "e@x",
      password: "p",
      name: "N",
      phoneNumber: "+31612345678",
      countryCode: "NL",
      termsAccepted: true,
    });
    expect(answer.refreshToken).toBe("r");
    expect(calls.map((c) => c.url)).toEqual([`${B}/api/auth/register`, `${B}/api/auth/login`]);
    expect(JSON.parse(String(calls[0]?.init.body))).toMatchObject({
      countryCode: "NL",
      termsAccepted: true,
      source: expect.stringMatching(/^desktop-/),
    });
    expect(JSON.parse(String(calls[0]?.init.body))).not.toHaveProperty("language");
  });

  it("signs out without a request when there is no token, and refuses a refresh without one", async () => {
    const calls = stubFetch(() => json(200, { success: true }));
    await logout(B, null);
    await expect(refreshTokens(B)).rejects.toMatchObject({ status: 0, message: "Missing refresh token" });
    expect(calls).toEqual([]);
  });
});

const catalog = {
  clientRole: "desktop_app",
  defaultProvider: "openai",
  defaultModel: "gpt-5.5",
  providers: [
    {
      provider: "anthropic",
      displayName: "Anthropic",
      globallyEnabled: false,
      userConfigured: true,
      clientSupported: true,
      unavailableReason: "no_gateway_key",
      models: [{ id: "claude", name: "Claude" }],
    },
    {
      provider: "openai",
      displayName: "OpenAI",
      globallyEnabled: true,
      userConfigured: false,
      clientSupported: true,
      models: [
        { id: "gpt-5.5-mini", name: "GPT-5.5 mini" },
        { id: "gpt-5.5", name: "GPT-5.5", defaultForProvider: true },
      ],
    },
    {
      provider: "empty",
      displayName: "Empty",
      globallyEnabled: true,
      userConfigured: false,
      clientSupported: true,
      models: [],
    },
  ],
};

describe("fetchProviders", () => {
  function nativeGateway(answers: Record<string, () => unknown>) {
    return installFakeBridge((cmd) => {
      const answer = answers[cmd];
      if (answer === undefined) throw `unexpected ${cmd}`;
      return answer();
    });
  }

  it("maps the catalogue and selects the saved pair when it is usable", async () => {
    const fake = nativeGateway({
      models_catalog: () => catalog,
      ai_preferences: () => ({ aiProvider: "openai", aiModel: "gpt-5.5-mini", usageMode: "weird" }),
    });
    const answer = await fetchProviders(B, "tok");
    expect(answer).toMatchObject({ source: "catalog", selectedProvider: "openai", selectedModel: "gpt-5.5-mini" });
    expect(answer.providers).toEqual([
      {
        provider: "anthropic",
        displayName: "Anthropic",
        isEnabled: false,
        defaultModel: "claude",
        models: [{ value: "claude", label: "Claude" }],
        globallyEnabled: false,
        userConfigured: true,
        unavailableReason: "no_gateway_key",
      },
      expect.objectContaining({ provider: "openai", isEnabled: true, defaultModel: "gpt-5.5" }),
      expect.objectContaining({ provider: "empty", isEnabled: false, defaultModel: "" }),
    ]);
    expect(fake.calls.find((c) => c.cmd === "models_catalog")?.args).toMatchObject({ clientRole: "desktop_app" });
  });

  it.each<[string, unknown, string, string]>([
    [
      "BYOK ignores the saved pair",
      { aiProvider: "anthropic", aiModel: "claude", usageMode: "BYOK" },
      "openai",
      "gpt-5.5",
    ],
    [
      "a saved provider that is not enabled gives way",
      { aiProvider: "anthropic", aiModel: "claude" },
      "openai",
      "gpt-5.5",
    ],
    ["a failed preference read uses the catalogue defaults", null, "openai", "gpt-5.5"],
  ])("%s", async (_, preferences, provider, model) => {
    nativeGateway({
      models_catalog: () => catalog,
      ai_preferences: () => {
        if (preferences === null) throw "HTTP 500";
        return preferences;
      },
    });
    await expect(fetchProviders(B, "tok")).resolves.toMatchObject({ selectedProvider: provider, selectedModel: model });
  });

  it("selects the first provider with models when none is enabled", async () => {
    nativeGateway({
      models_catalog: () => ({ ...catalog, providers: [catalog.providers[2], catalog.providers[0]] }),
      ai_preferences: () => ({}),
    });
    await expect(fetchProviders(B, "tok")).resolves.toMatchObject({
      selectedProvider: "anthropic",
      selectedModel: "claude",
    });
  });

  it("falls back to the legacy list with the saved pair, even in BYOK", async () => {
    nativeGateway({
      models_catalog: () => {
        throw "Unexpected response shape (HTTP 200)";
      },
      ai_preferences: () => ({ aiProvider: "b", aiModel: "b2", usageMode: "BYOK" }),
      models_providers: () => ({
        providers: [
          {
            provider: "a",
            displayName: "A",
            isEnabled: true,
            defaultModel: "a1",
            models: [{ value: "a1", label: "A1" }],
          },
          {
            provider: "b",
            displayName: "B",
            isEnabled: true,
            defaultModel: "b1",
            models: [
              { value: "b1", label: "B1" },
              { value: "b2", label: "B2" },
            ],
          },
        ],
      }),
    });
    await expect(fetchProviders(B, "tok")).resolves.toMatchObject({
      source: "legacy",
      selectedProvider: "b",
      selectedModel: "b2",
    });
  });

  it("fails with the legacy list's failure when both reads fail", async () => {
    nativeGateway({
      models_catalog: () => {
        throw "HTTP 500";
      },
      ai_preferences: () => ({}),
      models_providers: () => {
        throw "HTTP 502";
      },
    });
    await expect(fetchProviders(B, "tok")).rejects.toMatchObject({ status: 0, message: "HTTP 502" });
  });
});

describe("switchModelSelection", () => {
  it("writes natively and answers what the gateway reports", async () => {
    const fake = installFakeBridge((cmd) =>
      cmd === "ai_preferences" ? { aiProvider: "openai", aiModel: "gpt-5.5-mini", usageMode: "SAAS" } : {},
    );
    await expect(switchModelSelection(B, "tok", "openai", "gpt-5.5")).resolves.toEqual({
      provider: "openai",
      model: "gpt-5.5-mini",
      usageMode: "SAAS",
    });
    expect(fake.calls.map((c) => c.cmd)).toEqual(["update_model_selection", "ai_preferences"]);
  });

  it("writes through the page's own request when the model is empty, and reads a refusal", async () => {
    installFakeBridge(() => ({}));
    const calls = stubFetch(() => json(400, { message: "bad pair" }));
    await expect(switchModelSelection(B, "tok", "openai", "")).rejects.toMatchObject({
      status: 400,
      message: "bad pair",
    });
    expect(calls[0]?.url).toBe(`${B}/api/user/preferences`);
  });
});

describe("the account queue", () => {
  it("holds sign-in, registration, refresh and sign-out behind a running account operation, but not me", async () => {
    const fake = installFakeBridge(() => ({ accessToken: "a", user: {} }));
    let release = () => {};
    const blocker = runSerializedNativeAuthOperation(() => new Promise<void>((resolve) => (release = resolve)));
    const queued = [
      login(B, "e", "p"),
      register(B, { email: "e", password: "p", name: "n", phoneNumber: "+1", countryCode: "US", termsAccepted: true }),
      refreshTokens(B),
      logout(B, "tok"),
    ];
    await me(B, "tok");
    expect(fake.calls.map((c) => c.cmd)).toEqual(["auth_me"]);
    release();
    await blocker;
    await Promise.all(queued);
    expect(fake.calls.map((c) => c.cmd)).toEqual([
      "auth_me",
      "auth_login",
      "auth_register",
      "auth_refresh",
      "auth_logout",
    ]);
  });
});
