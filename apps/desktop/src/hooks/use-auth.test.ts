import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { activateLocale, i18n, loadedLocales, LOCALE_LOADERS } from "../lib/i18n";
import { OAUTH_TIMEOUT_MS } from "../lib/oauth-service";
import { forgetLoadedStoresForTesting } from "../lib/app/plugin-store";
import { useAuthStore } from "../stores/auth-store";
import type { User } from "../types/user";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { createFakeStore, type FakeStore } from "../test/fake-store";
import { completePendingOAuthCallback, rehydrate, signIn, signInWithOAuth, signOut } from "./use-auth";

const ada: User = { id: "u1", email: "ada@x", name: "Ada", role: "user", plan: "Pro", planCode: "pro" };
const bob: User = { ...ada, id: "u2", email: "bob@x", name: "Bob" };

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

type Handler = (args: Record<string, unknown>) => unknown;

let store: FakeStore;
let fake: FakeBridge;

// A desktop shell whose store plug-in is in memory; `handlers` answer the other commands.
function shell(handlers: Record<string, Handler>, prefs: Record<string, unknown> = {}) {
  store = createFakeStore({ "prefs.json": { accessToken: "old", ...prefs } });
  fake = installFakeBridge((cmd, args) => {
    const stored = store.answer(cmd, args);
    if (stored !== undefined) return stored.value;
    const handler = handlers[cmd];
    if (handler !== undefined) return handler(args);
    if (cmd === "get_os_locale") return "en-US";
    if (cmd === "plugin:event|listen") return 1;
    return null;
  });
}

const commands = () => fake.calls.map((c) => c.cmd).filter((c) => !c.startsWith("plugin:store|"));
const prefs = () => store.files.get("prefs.json");
const argsOf = (cmd: string) => (fake.calls.find((c) => c.cmd === cmd)?.args ?? {}) as Record<string, unknown>;

beforeEach(() => {
  useAuthStore.getState().reset();
});

afterEach(() => {
  forgetLoadedStoresForTesting();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("rehydrate", () => {
  it("discards the stored session when there is none to refresh", async () => {
    shell({
      auth_refresh: () => {
        throw "No stored desktop session found";
      },
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    useAuthStore.setState({ status: "signing_in" });
    await rehydrate();
    expect(commands()).toEqual(["auth_refresh", "auth_logout"]);
    expect(argsOf("auth_logout").accessToken ?? null).toBeNull();
    expect(prefs()?.has("accessToken")).toBe(false);
    expect(useAuthStore.getState()).toMatchObject({ status: "signed_out", accessToken: null, user: null });
  });

  it("restores the session with the refreshed token", async () => {
    shell({ auth_refresh: () => ({ accessToken: "at-1" }), auth_me: () => ada });
    await rehydrate();
    expect(useAuthStore.getState()).toMatchObject({ status: "signed_in", accessToken: "at-1", user: ada });
    expect(argsOf("auth_me")).toMatchObject({ accessToken: "at-1" });
  });

  it("does not overwrite a sign-in that completed while it waited", async () => {
    const meAnswer = deferred<User>();
    shell({
      auth_refresh: () => ({ accessToken: "at-old" }),
      auth_me: () => meAnswer.promise,
      auth_login: () => ({ accessToken: "at-bob", user: bob }),
    });
    const restoring = rehydrate();
    await vi.waitFor(() => expect(commands()).toContain("auth_me"));
    await signIn({ email: "bob@x", password: "pw" });
    meAnswer.resolve(ada);
    await restoring;
    expect(useAuthStore.getState()).toMatchObject({ status: "signed_in", accessToken: "at-bob", user: bob });
    expect(commands()).not.toContain("auth_logout");
  });
});

describe("interface language of a new session", () => {
  afterEach(async () => {
    await activateLocale("en");
    loadedLocales.delete("ja");
    loadedLocales.delete("es");
  });

  it.each([
    ["the account's language wins over the OS's", "ja-JP", "es-MX", "ja"],
    ["the OS's language counts when the account has none", undefined, "es-MX", "es"],
  ])("%s", async (_, language, osLocale, want) => {
    const loaders = (["ja", "es"] as const).map((l) => vi.spyOn(LOCALE_LOADERS, l).mockResolvedValue({}));
    shell({
      auth_refresh: () => ({ accessToken: "at-1" }),
      auth_me: () => ({ ...ada, language }),
      get_os_locale: () => osLocale,
    });
    await rehydrate();
    expect(i18n.locale).toBe(want);
    expect(loaders.filter((l) => l.mock.calls.length > 0)).toHaveLength(1);
  });

  it("falls back to the webview's language when the OS's is unreachable, after signing in", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(navigator, "language", "get").mockReturnValue("es-ES");
    vi.spyOn(LOCALE_LOADERS, "es").mockResolvedValue({});
    shell({
      auth_login: () => ({ accessToken: "at-1", user: ada }),
      get_os_locale: () => {
        throw "unavailable";
      },
    });
    await signIn({ email: "ada@x", password: "pw" });
    expect(useAuthStore.getState().status).toBe("signed_in");
    expect(i18n.locale).toBe("es");
  });
});

describe("signIn", () => {
  it("runs the second sign-in's native command only after the first has settled", async () => {
    const first = deferred<unknown>();
    let logins = 0;
    shell({
      auth_login: () => {
        logins += 1;
        return logins === 1 ? first.promise : { accessToken: "at-2", user: bob };
      },
    });
    const one = signIn({ email: "ada@x", password: "a" });
    const two = signIn({ email: "bob@x", password: "b" });
    await vi.waitFor(() => expect(logins).toBe(1));
    await Promise.resolve();
    expect(logins).toBe(1);
    first.reject("Invalid email or password");
    await expect(one).rejects.toMatchObject({ message: "Invalid email or password", status: 0 });
    await two;
    expect(logins).toBe(2);
    expect(useAuthStore.getState()).toMatchObject({ status: "signed_in", user: bob });
    expect(prefs()?.has("accessToken")).toBe(false);
  });
});

describe("signOut", () => {
  it("signs out at once and still cleans up when the native logout fails", async () => {
    const logoutAnswer = deferred<unknown>();
    shell({ auth_logout: () => logoutAnswer.promise });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    useAuthStore.getState().setSession({ accessToken: "at-1", user: ada });
    const done = signOut();
    expect(useAuthStore.getState().status).toBe("signed_out");
    logoutAnswer.reject("Network request failed");
    await done;
    expect(argsOf("auth_logout")).toMatchObject({ accessToken: "at-1" });
    expect(warn).toHaveBeenCalledWith(
      "desktop logout request failed; local session was still cleared",
      expect.anything(),
    );
    expect(prefs()?.has("accessToken")).toBe(false);
  });
});

describe("OAuth", () => {
  const openedUrl = () => String(argsOf("plugin:opener|open_url").url ?? "");
  const deepLinkHandler = () => Number(argsOf("plugin:event|listen").handler);
  const sendLink = (url: string) =>
    fake.fire(deepLinkHandler(), { event: "deep-link://new-url", id: 1, payload: [url] });

  it("opens the start page, ignores another flow's callback and completes the matching one", async () => {
    shell({ auth_oauth_complete: () => ({ accessToken: "at-gh", user: ada }) });
    const { GATEWAY_HTTP } = await import("../lib/config");
    const flow = signInWithOAuth("github");
    await vi.waitFor(() => expect(openedUrl()).not.toBe(""));
    const prefix = `${GATEWAY_HTTP.replace(/\/$/, "")}/api/auth/github?source=desktop&state=`;
    expect(openedUrl().startsWith(prefix)).toBe(true);
    const state = decodeURIComponent(openedUrl().slice(prefix.length));
    expect(state).toMatch(/^\d+-[A-Za-z0-9_-]{43}$/);

    sendLink("kestrovale://auth-callback?state=older&provider=github&pollingToken=p0");
    await Promise.resolve();
    expect(commands()).not.toContain("auth_oauth_complete");
    sendLink(`kestrovale://auth-callback?state=${encodeURIComponent(state)}&provider=github&pollingToken=p1`);
    await flow;
    expect(argsOf("auth_oauth_complete")).toMatchObject({ state, provider: "github", pollingToken: "p1" });
    expect(useAuthStore.getState()).toMatchObject({ status: "signed_in", accessToken: "at-gh" });
    expect(prefs()?.get("oauth.issuedStates")).toEqual([]);
  });

  it("keeps one of two trailing slashes of the gateway address", async () => {
    const { oauthStartUrl } = await import("../lib/oauth-service");
    expect(oauthStartUrl("https://gw.test//", "github", "S")).toBe(
      "https://gw.test//api/auth/github?source=desktop&state=S",
    );
  });

  it("times out after five minutes and signs out", async () => {
    vi.useFakeTimers();
    shell({});
    const flow = signInWithOAuth("google").catch((e: unknown) => e);
    await vi.waitFor(() => expect(openedUrl()).not.toBe(""));
    expect(useAuthStore.getState().status).toBe("signing_in");
    await vi.advanceTimersByTimeAsync(OAUTH_TIMEOUT_MS);
    expect(await flow).toMatchObject({ message: "OAuth timed out. Please try again.", code: "OAUTH_TIMEOUT" });
    expect(useAuthStore.getState().status).toBe("signed_out");
  });

  it("stops listening and signs out when the browser cannot be opened", async () => {
    shell({
      "plugin:opener|open_url": () => {
        throw "Not allowed to open url kestrovale-app://x";
      },
    });
    await expect(signInWithOAuth("github")).rejects.toMatchObject({
      message: "Could not open the browser: Not allowed to open url kestrovale-app://x",
      code: "BROWSER_OPEN_FAILED",
    });
    await vi.waitFor(() => expect(commands()).toContain("plugin:event|unlisten"));
    expect(useAuthStore.getState().status).toBe("signed_out");
  });

  const issued = (state: string, expiresAt = Date.now() + 60_000) => ({ "oauth.issuedStates": [{ state, expiresAt }] });

  it("completes a start-up link only for a state issued here, once", async () => {
    shell(
      {
        "plugin:deep-link|get_current": () => ["kestrovale://auth-callback?state=S1&provider=google&pollingToken=p"],
        auth_oauth_complete: () => ({ accessToken: "at-g", user: ada }),
      },
      issued("S1"),
    );
    await expect(completePendingOAuthCallback()).resolves.toBe(true);
    expect(useAuthStore.getState()).toMatchObject({ status: "signed_in", accessToken: "at-g" });
    useAuthStore.getState().reset();
    await expect(completePendingOAuthCallback()).resolves.toBe(false);
    expect(commands().filter((c) => c === "auth_oauth_complete")).toHaveLength(1);
  });

  it.each([
    ["a state that was never issued", issued("other")],
    ["an expired state", issued("S1", Date.now() - 1)],
  ])("ignores a start-up link with %s", async (_, stored) => {
    shell(
      { "plugin:deep-link|get_current": () => ["kestrovale://auth-callback?state=S1&provider=github&pollingToken=p"] },
      stored,
    );
    await expect(completePendingOAuthCallback()).resolves.toBe(false);
    expect(commands()).not.toContain("auth_oauth_complete");
    expect(useAuthStore.getState().status).toBe("signed_out");
  });

  it("refuses a start-up link of an unsupported provider without a native call", async () => {
    shell(
      { "plugin:deep-link|get_current": () => ["kestrovale://auth-callback?state=S1&provider=gitlab&pollingToken=p"] },
      issued("S1"),
    );
    await expect(completePendingOAuthCallback()).rejects.toMatchObject({
      message: "Unsupported OAuth provider: gitlab",
    });
    expect(commands()).not.toContain("auth_oauth_complete");
    expect(useAuthStore.getState().status).toBe("signed_out");
  });

  it("leaves the store untouched when the start-up completion fails", async () => {
    shell(
      {
        "plugin:deep-link|get_current": () => ["kestrovale://auth-callback?state=S1&provider=github&pollingToken=p"],
        auth_oauth_complete: () => {
          throw "OAuth flow not completed";
        },
      },
      issued("S1"),
    );
    await expect(completePendingOAuthCallback()).rejects.toBe("OAuth flow not completed");
    expect(useAuthStore.getState().status).toBe("signed_out");
  });
});
