import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useAuthStore } from "../stores/auth-store";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import type { User } from "../types/user";
import { ApiError } from "./api-client";
import { libraryApi } from "./library-api";

const B = "https://gw.test";
const ada: User = { id: "u1", email: "ada@x", name: "Ada", role: "user", plan: "Pro", planCode: "pro" };

type Answer = (args: Record<string, unknown>) => unknown;

// A desktop shell whose library_request answers through `library` and auth_refresh through
// `refresh`; a thrown value becomes the command's rejection.
function shell(library: Answer, refresh: Answer = () => Promise.reject("no session to refresh")): FakeBridge {
  return installFakeBridge((cmd, args) => {
    if (cmd === "library_request") return library(args.args as Record<string, unknown>);
    if (cmd === "auth_refresh") return refresh(args);
    return null;
  });
}

const requests = (fake: FakeBridge) =>
  fake.calls.filter((c) => c.cmd === "library_request").map((c) => (c.args as { args: Record<string, unknown> }).args);

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  const error: unknown = await promise.then(
    () => undefined,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(ApiError);
  return error as ApiError;
}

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

const reply = (status: number, body: string) => new Response(status === 204 ? null : body, { status });

beforeEach(() => {
  useAuthStore.getState().reset();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("native road", () => {
  it("sends each operation's method, path and body to library_request", async () => {
    const fake = shell(() => null);
    await libraryApi.list({ q: "pdf", targets: ["own", "codex"], includeCommunity: false }, B, "t");
    await libraryApi.list({ q: "", category: "", targets: [] }, B, "t");
    await libraryApi.list({ q: "a b&c", trustTier: "VERIFIED", category: "docs", includeCommunity: true }, B, "t");
    await libraryApi.detail("a/b c", B, "t");
    await libraryApi.uninstall("us 1", undefined, B, "t");
    await libraryApi.uninstall("us1", ["gemini"], B, "t");
    await libraryApi.confirmInstall("us/1", ["own"], B, "t");
    await libraryApi.savePreferences({ wizardCompleted: true }, B, "t");

    expect(requests(fake)).toEqual([
      {
        gatewayUrl: B,
        method: "GET",
        path: "/api/library/skills?q=pdf&targets=own&targets=codex&includeCommunity=false",
        accessToken: "t",
      },
      { gatewayUrl: B, method: "GET", path: "/api/library/skills", accessToken: "t" },
      {
        gatewayUrl: B,
        method: "GET",
        path: "/api/library/skills?q=a+b%26c&trustTier=VERIFIED&category=docs&includeCommunity=true",
        accessToken: "t",
      },
      { gatewayUrl: B, method: "GET", path: "/api/library/skills/a%2Fb%20c", accessToken: "t" },
      { gatewayUrl: B, method: "DELETE", path: "/api/library/install/us%201", accessToken: "t", body: {} },
      {
        gatewayUrl: B,
        method: "DELETE",
        path: "/api/library/install/us1",
        accessToken: "t",
        body: { targets: ["gemini"] },
      },
      {
        gatewayUrl: B,
        method: "POST",
        path: "/api/library/install/us%2F1/confirm",
        accessToken: "t",
        body: { actualTargets: ["own"] },
      },
      {
        gatewayUrl: B,
        method: "POST",
        path: "/api/library/preferences",
        accessToken: "t",
        body: { wizardCompleted: true },
      },
    ]);
  });

  it("answers the proxy's payload unchanged, null included", async () => {
    shell((args) => (args.path === "/api/library/preferences" ? null : [{ id: "s1" }]));
    await expect(libraryApi.preferences(B, "t")).resolves.toBeNull();
    await expect(libraryApi.installed(B, "t")).resolves.toEqual([{ id: "s1" }]);
  });

  it.each([
    ["a failure text", "boom", 0, "boom"],
    ["an authorisation failure", "jwt expired", 401, "jwt expired"],
    ["an Error", new Error("HTTP 401"), 401, "HTTP 401"],
    ["nothing", undefined, 0, "Native library request failed"],
    ["an empty text", "", 0, "Native library request failed"],
    ["an object without text", { code: 5 }, 0, "Native library request failed"],
  ])("turns a rejection with %s into ApiError", async (_name, rejection, status, message) => {
    shell(() => Promise.reject(rejection));
    const error = await failure(libraryApi.installed(B, "t"));
    expect([error.status, error.message]).toEqual([status, message]);
  });

  it("passes an ApiError through unchanged", async () => {
    const original = new ApiError(418, "teapot", "T");
    shell(() => Promise.reject(original));
    expect(await failure(libraryApi.installed(B, "t"))).toBe(original);
  });
});

describe("browser road", () => {
  it("sends the request itself, with the token and JSON only when there is a body", async () => {
    const calls = stubFetch(() => reply(200, '{"success":true,"data":[]}'));
    await libraryApi.list({}, B, "t");
    await libraryApi.list({ q: "pdf" }, B, "t");
    await libraryApi.install({ registryEntryId: "e1", targets: ["own"] }, B, "t");

    expect(calls.map((c) => [c.init.method, c.url])).toEqual([
      ["GET", `${B}/api/library/skills?`],
      ["GET", `${B}/api/library/skills?q=pdf`],
      ["POST", `${B}/api/library/install`],
    ]);
    expect(calls[0]?.init.headers).toEqual({ Authorization: "Bearer t" });
    expect(calls[0]?.init.body).toBeUndefined();
    expect(calls[2]?.init.headers).toEqual({ Authorization: "Bearer t", "Content-Type": "application/json" });
    expect(calls[2]?.init.body).toBe('{"registryEntryId":"e1","targets":["own"]}');
  });

  it.each([
    ["envelope data", 200, '{"success":true,"data":{"a":1}}', { a: 1 }],
    ["envelope without data", 200, '{"success":true}', null],
    ["bare list", 200, "[1,2]", [1, 2]],
    ["object without a boolean success", 200, '{"success":"yes"}', { success: "yes" }],
  ])("resolves %s", async (_name, status, body, want) => {
    stubFetch(() => reply(status, body));
    await expect(libraryApi.installed(B, "t")).resolves.toEqual(want);
  });

  it.each([
    [
      "a failed envelope",
      404,
      '{"success":false,"error":{"message":"gone","code":"E1","details":{"x":1}}}',
      "gone",
      "E1",
    ],
    ["an error part outside an envelope", 404, '{"error":{"message":"gone"}}', "HTTP 404", undefined],
    ["an HTML page", 502, "<html></html>", "HTTP 502", undefined],
    ["a refusal on success", 200, '{"success":false}', "Unexpected response shape", undefined],
    ["a refusal with a message", 200, '{"success":false,"error":{"message":"no"}}', "no", undefined],
    ["no body", 204, "", "Unexpected response shape", undefined],
  ])("fails on %s", async (_name, status, body, message, code) => {
    stubFetch(() => reply(status, body));
    const error = await failure(libraryApi.installed(B, "t"));
    expect([error.status, error.message, error.code]).toEqual([status, message, code]);
    if (code !== undefined) expect(error.details).toEqual({ x: 1 });
  });

  it("reports an unreachable gateway as ApiError", async () => {
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("Failed to fetch")));
    const error = await failure(libraryApi.installed(B, "t"));
    expect([error.status, error.message]).toEqual([0, "Failed to fetch"]);
  });
});

describe("token retry", () => {
  it("refreshes once after a refused token, stores it for the user and tries again with it", async () => {
    useAuthStore.getState().setSession({ accessToken: "t0", user: ada });
    const fake = shell(
      (args) => (args.accessToken === "t1" ? ["ok"] : Promise.reject("HTTP 401")),
      () => ({ accessToken: "t1", refreshToken: null }),
    );
    await expect(libraryApi.installed(B, "t0")).resolves.toEqual(["ok"]);
    expect(requests(fake).map((r) => r.accessToken)).toEqual(["t0", "t1"]);
    expect(fake.calls.filter((c) => c.cmd === "auth_refresh")).toEqual([
      { cmd: "auth_refresh", args: { gatewayUrl: B } },
    ]);
    expect(useAuthStore.getState()).toMatchObject({ accessToken: "t1", user: ada });
  });

  it("stores nothing without a user but still uses the fresh token", async () => {
    const fake = shell(
      (args) => (args.accessToken === "t1" ? "ok" : Promise.reject("Unauthorized")),
      () => ({ accessToken: "t1" }),
    );
    await expect(libraryApi.installed(B, "t0")).resolves.toBe("ok");
    expect(requests(fake).map((r) => r.accessToken)).toEqual(["t0", "t1"]);
    expect(useAuthStore.getState().accessToken).toBeNull();
  });

  it("uses a token changed in the store meanwhile and then needs no refresh", async () => {
    useAuthStore.getState().setSession({ accessToken: "t0", user: ada });
    const fake = shell((args) => {
      if (args.accessToken === "t2") return "ok";
      useAuthStore.getState().setSession({ accessToken: "t2", user: ada });
      return Promise.reject("invalid token");
    });
    await expect(libraryApi.installed(B, "t0")).resolves.toBe("ok");
    expect(requests(fake).map((r) => r.accessToken)).toEqual(["t0", "t2"]);
    expect(fake.calls.some((c) => c.cmd === "auth_refresh")).toBe(false);
  });

  it("refreshes when the changed token is refused as well, and the last attempt decides", async () => {
    useAuthStore.getState().setSession({ accessToken: "t2", user: ada });
    const fake = shell(
      (args) => Promise.reject(args.accessToken === "t1" ? "Skill not found" : "no session"),
      () => ({ accessToken: "t1" }),
    );
    const error = await failure(libraryApi.detail("x", B, "t0"));
    expect([error.status, error.message]).toEqual([0, "Skill not found"]);
    expect(requests(fake).map((r) => r.accessToken)).toEqual(["t0", "t2", "t1"]);
  });

  it("does not retry a failure that only contains 401 inside a longer number", async () => {
    const fake = shell(
      () => Promise.reject("error 4010"),
      () => ({ accessToken: "t1" }),
    );
    const error = await failure(libraryApi.installed(B, "t0"));
    expect([error.status, error.message]).toEqual([0, "error 4010"]);
    expect(fake.calls.map((c) => c.cmd)).toEqual(["library_request"]);
  });

  it("shows the first failure when the refresh fails", async () => {
    useAuthStore.getState().setSession({ accessToken: "t0", user: ada });
    const fake = shell(
      () => Promise.reject("HTTP 401"),
      () => Promise.reject("Invalid refresh token"),
    );
    const error = await failure(libraryApi.installed(B, "t0"));
    expect([error.status, error.message]).toEqual([401, "HTTP 401"]);
    expect(requests(fake)).toHaveLength(1);
    expect(useAuthStore.getState().accessToken).toBe("t0");
  });

  it("retries a browser reply with status 401 too", async () => {
    useAuthStore.getState().setSession({ accessToken: "t2", user: ada });
    const calls = stubFetch((_url, init) => {
      const auth = (init.headers as Record<string, string>).Authorization;
      return auth === "Bearer t2" ? reply(200, '{"success":true,"data":[]}') : reply(401, '{"success":false}');
    });
    await expect(libraryApi.installed(B, "t0")).resolves.toEqual([]);
    expect(calls.map((c) => (c.init.headers as Record<string, string>).Authorization)).toEqual([
      "Bearer t0",
      "Bearer t2",
    ]);
  });
});
