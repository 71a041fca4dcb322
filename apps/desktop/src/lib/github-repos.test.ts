import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useAuthStore } from "../stores/auth-store";
import { installFakeBridge } from "../test/fake-bridge";
import {
  connectGitHubAccount,
  fetchAvailableGitHubRepos,
  fetchGitHubConnectionStatus,
  parseGitHubConnectCallback,
} from "./github-repos";

const reply = (status: number, body: string) => new Response(body, { status });

describe("github-repos", () => {
  const initialAuth = useAuthStore.getState();
  const fetchMock = vi.fn<typeof fetch>();
  beforeEach(() => {
    vi.stubGlobal("fetch", fetchMock);
    useAuthStore.setState({ accessToken: "tok" });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    fetchMock.mockReset();
    useAuthStore.setState(initialAuth, true);
  });

  it("sends the bearer token, unwraps an envelope and names repositories without an id", async () => {
    fetchMock.mockResolvedValueOnce(
      reply(200, JSON.stringify({ success: true, data: { connected: true, login: "o", repoCount: 1 } })),
    );
    expect(await fetchGitHubConnectionStatus()).toEqual({ connected: true, login: "o", repoCount: 1 });
    const [url, init] = fetchMock.mock.calls[0] ?? [];
    expect(String(url)).toMatch(/\/api\/github\/status$/);
    expect(init?.headers).toEqual({ Authorization: "Bearer tok" });

    fetchMock.mockResolvedValueOnce(
      reply(
        200,
        JSON.stringify([
          { githubRepoId: 9, name: "r" },
          { id: "x", githubRepoId: 1 },
        ]),
      ),
    );
    expect((await fetchAvailableGitHubRepos()).map((r) => r.id)).toEqual(["github-9", "x"]);
  });

  it.each([
    [reply(403, JSON.stringify({ error: { message: "Forbidden repo" } })), "Forbidden repo"],
    [reply(400, JSON.stringify({ message: "Bad thing" })), "Bad thing"],
    [reply(502, JSON.stringify("upstream down")), "upstream down"],
    [reply(500, "<html>"), "HTTP 500"],
  ])("words a refused reply (%#)", async (response, message) => {
    fetchMock.mockResolvedValueOnce(response);
    await expect(fetchGitHubConnectionStatus()).rejects.toThrow(message);
  });

  it("refuses to ask without a token and words an unreachable gateway", async () => {
    useAuthStore.setState({ accessToken: null });
    await expect(fetchGitHubConnectionStatus()).rejects.toThrow("Sign in before loading GitHub repositories.");
    expect(fetchMock).not.toHaveBeenCalled();

    useAuthStore.setState({ accessToken: "tok" });
    fetchMock.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    await expect(fetchGitHubConnectionStatus()).rejects.toThrow(
      /^Could not reach Gateway at .*\/api\/github\/status\. Failed to fetch\. /,
    );
  });

  it("accepts only the deep link of its own attempt", () => {
    expect(parseGitHubConnectCallback("kestrovale://github-connect?status=connected&state=s1&login=o", "s1")).toEqual({
      status: "connected",
      state: "s1",
      login: "o",
      message: null,
    });
    expect(parseGitHubConnectCallback("kestrovale://github-connect?status=connected&state=s2", "s1")).toBeNull();
    expect(parseGitHubConnectCallback("kestrovale://other?status=connected&state=s1", "s1")).toBeNull();
    expect(parseGitHubConnectCallback("https://github-connect?status=connected&state=s1", "s1")).toBeNull();
    expect(parseGitHubConnectCallback("kestrovale://github-connect?status=maybe&state=s1", "s1")).toBeNull();
  });

  it("opens the connect page and settles on the matching deep link, ignoring others", async () => {
    fetchMock.mockResolvedValueOnce(
      reply(
        200,
        JSON.stringify({
          success: true,
          data: { url: "https://github.com/login/oauth/authorize?client_id=c", state: "s1" },
        }),
      ),
    );
    let handler = 0;
    const bridge = installFakeBridge((cmd, args) => {
      if (cmd === "plugin:event|listen") {
        handler = Number(args.handler);
        return 1;
      }
      return null;
    });
    const connected = connectGitHubAccount();
    await vi.waitFor(() => expect(bridge.calls.some((c) => c.cmd === "plugin:opener|open_url")).toBe(true));
    bridge.fire(handler, { payload: ["kestrovale://github-connect?status=connected&state=other"] });
    bridge.fire(handler, { payload: ["kestrovale://github-connect?status=error&state=s1&message=Denied"] });
    await expect(connected).rejects.toThrow("Denied");
    expect(bridge.calls.some((c) => c.cmd === "plugin:event|unlisten")).toBe(true);
  });

  it("refuses a GitHub connect address without a client id", async () => {
    fetchMock.mockResolvedValueOnce(
      reply(200, JSON.stringify({ url: "https://github.com/login/oauth/authorize", state: "s" })),
    );
    await expect(connectGitHubAccount()).rejects.toThrow("GitHub connect is not configured on the server.");
  });
});
