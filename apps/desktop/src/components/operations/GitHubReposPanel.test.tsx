import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import * as githubRepos from "../../lib/github-repos";
import type { GitHubRepoSummary } from "../../lib/github-repos";
import { resolveGitHubMcpHealth } from "../../lib/operations/git-health";
import { useSessionStore } from "../../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { GitHubReposPanel, useGitHubRepos } from "./GitHubReposPanel";

vi.mock("../../lib/github-repos", () => ({
  fetchGitHubConnectionStatus: vi.fn(),
  fetchAvailableGitHubRepos: vi.fn(),
  connectGitHubAccount: vi.fn(),
}));

const repo = (i: number, fields: Partial<GitHubRepoSummary> = {}): GitHubRepoSummary => ({
  id: `github-${i}`,
  githubRepoId: i,
  fullName: `octo/repo-${i}`,
  name: `repo-${i}`,
  defaultBranch: "main",
  language: i === 1 ? "TypeScript" : null,
  isPrivate: i === 1,
  htmlUrl: `https://github.com/octo/repo-${i}`,
  cloneUrl: `https://github.com/octo/repo-${i}.git`,
  ...fields,
});

function Host() {
  const state = useGitHubRepos();
  return <GitHubReposPanel state={state} mcpHealth={resolveGitHubMcpHealth(false, null, null)} />;
}

let bridge: FakeBridge;
let cloneAnswer: () => unknown;

beforeEach(() => {
  cloneAnswer = () => null;
  bridge = installFakeBridge((cmd) => (cmd === "workspace_clone_git_repo" ? cloneAnswer() : null));
  vi.mocked(githubRepos.fetchGitHubConnectionStatus).mockResolvedValue({
    connected: true,
    login: "octo",
    repoCount: 9,
  });
  vi.mocked(githubRepos.fetchAvailableGitHubRepos).mockResolvedValue(
    Array.from({ length: 9 }, (_, i) => repo(i + 1, i === 2 ? { cloneUrl: "" } : {})),
  );
});

afterEach(() => {
  vi.clearAllMocks();
  useSessionStore.getState().reset();
});

const firstClone = () => screen.getAllByRole("button", { name: "Clone" })[0] as HTMLElement;

async function loadRepos(): Promise<void> {
  await userEvent.click(screen.getByRole("button", { name: "Load" }));
  await screen.findByText("octo/repo-1");
}

describe("GitHubReposPanel", () => {
  it("loads nothing until asked, then shows 8 of 9 repositories", async () => {
    render(<Host />);
    expect(githubRepos.fetchGitHubConnectionStatus).not.toHaveBeenCalled();
    expect(
      screen.getByText("Connect GitHub to load remote repositories. Local git folders are detected separately above."),
    ).toBeInTheDocument();
    await loadRepos();
    expect(screen.getByText("Gateway API connected as octo")).toBeInTheDocument();
    expect(screen.getAllByRole("listitem")).toHaveLength(8);
    expect(screen.getByText("1 more repos hidden from this compact list.")).toBeInTheDocument();
    expect(screen.getByText("Private · main · TypeScript")).toBeInTheDocument();
    const cloneButtons = screen.getAllByRole("button", { name: "Clone" });
    expect(cloneButtons[2]).toBeDisabled();
    expect(cloneButtons[0]).toBeEnabled();
  });

  it("empties the list when the account is not connected", async () => {
    vi.mocked(githubRepos.fetchGitHubConnectionStatus).mockResolvedValue({
      connected: false,
      login: null,
      repoCount: 0,
    });
    render(<Host />);
    await userEvent.click(screen.getByRole("button", { name: "Load" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Load" })).toBeEnabled());
    expect(githubRepos.fetchAvailableGitHubRepos).not.toHaveBeenCalled();
  });

  it("changes nothing when the folder picker is cancelled", async () => {
    useSessionStore.setState({ workspace: { path: "/old", name: "old" } });
    render(<Host />);
    await loadRepos();
    await userEvent.click(firstClone());
    await waitFor(() => expect(screen.getAllByRole("button", { name: "Clone" })[0]).toBeEnabled());
    expect(bridge.calls).toContainEqual({
      cmd: "workspace_clone_git_repo",
      args: { args: { cloneUrl: "https://github.com/octo/repo-1.git", name: "repo-1" } },
    });
    expect(useSessionStore.getState().workspace).toEqual({ path: "/old", name: "old" });
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("opens the cloned folder as the workspace", async () => {
    cloneAnswer = () => ({ path: "/src/repo-1", name: "repo-1" });
    render(<Host />);
    await loadRepos();
    await userEvent.click(firstClone());
    await waitFor(() => expect(useSessionStore.getState().workspace).toEqual({ path: "/src/repo-1", name: "repo-1" }));
  });

  it.each([
    [new Error("destination exists"), "destination exists"],
    [{}, "Could not clone octo/repo-1"],
  ])("shows a failed clone's message, else a fallback", async (failure, text) => {
    cloneAnswer = () => {
      throw failure;
    };
    render(<Host />);
    await loadRepos();
    await userEvent.click(firstClone());
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
  });

  it("reports a failed load with its fallback text", async () => {
    vi.mocked(githubRepos.fetchGitHubConnectionStatus).mockRejectedValue({});
    render(<Host />);
    await userEvent.click(screen.getByRole("button", { name: "Load" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Could not load GitHub repositories");
  });
});
