// The gateway's repository-host integration: the connection status of the user's GitHub account,
// the repositories it offers, and the connect flow that returns through a deep link.
import { useAuthStore } from "../stores/auth-store";
import { messageOf, waitForBrowserCallback } from "./account/browser-callback";
import { GATEWAY_HTTP, PRODUCTION_GATEWAY_HTTP } from "./config";
import { isJsonObject } from "./gateway/gateway-message";
import { isNativeRuntime } from "./native-bridge";

export interface GitHubConnectionStatus {
  connected: boolean;
  login: string | null;
  repoCount: number;
}

export interface GitHubRepoSummary {
  id: string;
  githubRepoId: number;
  fullName: string;
  name: string;
  defaultBranch: string;
  language?: string | null;
  isPrivate: boolean;
  htmlUrl: string;
  cloneUrl: string;
  isActive?: boolean;
  updatedAt?: string;
}

export interface GitHubConnectStart {
  url: string;
  state: string;
  source?: string;
}

export interface GitHubConnectCallback {
  status: "connected" | "error";
  state: string;
  login?: string | null;
  message?: string | null;
}

export const GITHUB_CONNECT_TIMEOUT_MS = 300_000;
const GITHUB_WEB_HOST = "github.com";

/** The failure of a refused reply: the first text the body offers, else "HTTP <status>". */
function refusal(status: number, body: unknown): Error {
  if (isJsonObject(body) && isJsonObject(body.error) && typeof body.error.message === "string") {
    return new Error(body.error.message);
  }
  if (isJsonObject(body) && typeof body.message === "string") return new Error(body.message);
  if (typeof body === "string" && body !== "") return new Error(body);
  return new Error(`HTTP ${status}`);
}

async function gatewayGet<T>(path: string): Promise<T> {
  const token = useAuthStore.getState().accessToken;
  if (!token) throw new Error("Sign in before loading GitHub repositories.");
  const url = `${GATEWAY_HTTP}${path}`;
  let response: Response;
  try {
    response = await fetch(url, { headers: { Authorization: `Bearer ${token}` } });
  } catch (error) {
    const host = new URL(PRODUCTION_GATEWAY_HTTP).host;
    throw new Error(
      `Could not reach Gateway at ${url}. ${messageOf(error)}. ` +
        `Check your internet connection, or whether ${host} is reachable.`,
    );
  }
  const text = await response.text();
  let body: unknown;
  try {
    body = JSON.parse(text) as unknown;
  } catch {
    body = undefined;
  }
  if (response.status < 200 || response.status > 299) throw refusal(response.status, body);
  if (isJsonObject(body) && body.success === true) return body.data as T;
  return body as T;
}

export const fetchGitHubConnectionStatus = () => gatewayGet<GitHubConnectionStatus>("/api/github/status");

export async function fetchAvailableGitHubRepos(): Promise<GitHubRepoSummary[]> {
  const repos = await gatewayGet<GitHubRepoSummary[]>("/api/github/repos/available");
  return repos.map((repo) => (repo.id ? repo : { ...repo, id: `github-${repo.githubRepoId}` }));
}

export const fetchGitHubConnectStart = () => gatewayGet<GitHubConnectStart>("/api/github/connect?source=desktop");

/** The callback a deep link carries for the connect attempt `state`, or null when it is not one. */
export function parseGitHubConnectCallback(raw: string, state: string): GitHubConnectCallback | null {
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    return null;
  }
  if (url.protocol !== "kestrovale:") return null;
  if (url.host !== "github-connect" && url.pathname !== "/github-connect") return null;
  const status = url.searchParams.get("status");
  if (status !== "connected" && status !== "error") return null;
  const given = url.searchParams.get("state");
  if (!given || given !== state) return null;
  return { status, state: given, login: url.searchParams.get("login"), message: url.searchParams.get("message") };
}

function checkConnectStart(start: GitHubConnectStart): void {
  if (!start.url) throw new Error("Gateway did not return a GitHub connect URL.");
  if (!start.state) throw new Error("Gateway did not return a GitHub connect state.");
  let url: URL | null = null;
  try {
    url = new URL(start.url);
  } catch {
    // An address that cannot be parsed is left to the browser.
  }
  if (url !== null && url.host === GITHUB_WEB_HOST && !url.searchParams.has("client_id")) {
    throw new Error("GitHub connect is not configured on the server.");
  }
}

/** Waits for the deep link that completes the connect attempt `state`, after opening `url`. */
function waitForConnectCallback(url: string, state: string): Promise<GitHubConnectCallback> {
  const withCause = (text: string, cause: string) => new Error(cause === "" ? text : `${text}: ${cause}`);
  return waitForBrowserCallback({
    url,
    timeoutMs: GITHUB_CONNECT_TIMEOUT_MS,
    match: (link) => parseGitHubConnectCallback(link, state),
    timedOut: () => new Error("GitHub connect timed out. Please try again."),
    listenFailed: (cause) => withCause("Could not register GitHub callback listener", cause),
    openFailed: (cause) => withCause("Could not open GitHub connect in the browser", cause),
  });
}

/** Connects the user's GitHub account to the platform through the browser. */
export async function connectGitHubAccount(): Promise<GitHubConnectCallback> {
  const start = await fetchGitHubConnectStart();
  checkConnectStart(start);
  if (!isNativeRuntime()) {
    window.open(start.url, "_blank", "noopener,noreferrer");
    return { status: "connected", state: start.state, login: null };
  }
  const callback = await waitForConnectCallback(start.url, start.state);
  if (callback.status === "error") throw new Error(callback.message || "GitHub connect failed.");
  return callback;
}
