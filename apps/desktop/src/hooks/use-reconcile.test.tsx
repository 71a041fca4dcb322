import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { ReconcileBanner } from "../components/library/ReconcileBanner";
import type { InstallTarget, UserSkill } from "../lib/skill-library-types";
import { useAuthStore } from "../stores/auth-store";
import { useLibraryStore } from "../stores/library-store";
import { useReconcileStore } from "../stores/reconcile-store";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import type { RawLocalSkillSnapshot } from "../types/native-ipc";
import type { User } from "../types/user";
import { reviewReconcileFindings, useStartupReconcile } from "./use-reconcile";

const ada: User = { id: "u1", email: "ada@x", name: "Ada", role: "user", plan: "Pro", planCode: "pro" };

function registrySkill(slug: string, installedTargets: InstallTarget[]): UserSkill {
  return {
    id: `us-${slug}`,
    registryEntryId: `e-${slug}`,
    registryEntry: { slug },
    installedTargets,
    installedAt: "2026-01-01T00:00:00Z",
    installedVersion: "1",
  };
}

function lockEntry(slug: string, targets: [string, boolean][]): RawLocalSkillSnapshot {
  return {
    slug,
    registry_id: `e-${slug}`,
    source: "github:acme/tools",
    commit: "c",
    installed_at: "2026-01-01T00:00:00+00:00",
    targets: targets.map(([target, file_exists]) => ({ target, path: `/h/${target}/SKILL.md`, file_exists })),
  };
}

// What the gateway and the lock file hold; a value that is an Error makes that side fail.
let gateway: UserSkill[] | Error;
let lockFile: RawLocalSkillSnapshot[] | string;
let fake: FakeBridge;

function shell() {
  fake = installFakeBridge((cmd, args) => {
    if (cmd === "read_local_manifest") {
      return typeof lockFile === "string" ? Promise.reject(lockFile) : { skills: lockFile };
    }
    if (cmd === "library_request" && (args.args as { path: string }).path === "/api/library/installed") {
      return gateway instanceof Error ? Promise.reject(gateway) : gateway;
    }
    return Promise.reject(new Error(`unexpected ${cmd}`));
  });
}

const installedCalls = () => fake.calls.filter((c) => c.cmd === "library_request").length;

function Harness() {
  useStartupReconcile();
  return <ReconcileBanner onReview={reviewReconcileFindings} />;
}

beforeEach(() => {
  gateway = [];
  lockFile = [];
  useAuthStore.getState().setSession({ accessToken: "t1", user: ada });
});

afterEach(() => {
  vi.unstubAllGlobals();
  useReconcileStore.setState(useReconcileStore.getInitialState(), true);
  useLibraryStore.setState(useLibraryStore.getInitialState(), true);
  useAuthStore.getState().reset();
});

describe("reconcile", () => {
  it("shows nothing when both sides are empty", async () => {
    shell();
    const { container } = render(<Harness />);
    await waitFor(() => expect(useReconcileStore.getState().status).toBe("done"));
    expect(useReconcileStore.getState().findings).toEqual([]);
    expect(container).toBeEmptyDOMElement();
  });

  it("counts findings, not skills, and puts a single reviewed slug into the search box", async () => {
    gateway = [registrySkill("pdf", ["claude_code", "codex"])];
    lockFile = [lockEntry("pdf", [["claude_code", false]])];
    shell();
    render(<Harness />);

    const banner = await screen.findByRole("status");
    expect(banner).toHaveTextContent("2 skills need attention");
    expect(banner).toHaveTextContent("1 × targets differ · 1 × files removed from disk");
    await userEvent.click(screen.getByRole("button", { name: "Review" }));
    expect(useLibraryStore.getState().searchQuery).toBe("pdf");

    await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
  });

  it("leaves the search box alone when the review names several skills", () => {
    useLibraryStore.getState().setSearchQuery("typed");
    reviewReconcileFindings(["a", "b"]);
    reviewReconcileFindings([]);
    expect(useLibraryStore.getState().searchQuery).toBe("typed");
  });

  it("finds no difference for a skill the user wrote, saved under the slug of its name", async () => {
    gateway = [
      {
        id: "mine",
        registryEntryId: null,
        localName: "My Skill",
        installedTargets: ["own"],
        installedAt: "2026-01-01T00:00:00Z",
        installedVersion: "1",
      },
    ];
    lockFile = [lockEntry("my-skill", [["own", true]])];
    shell();
    render(<Harness />);
    await waitFor(() => expect(useReconcileStore.getState().status).toBe("done"));
    expect(useReconcileStore.getState().findings).toEqual([]);
  });

  it("counts every gateway skill as missing in a plain browser, which has no lock file", async () => {
    const fetch = vi.fn(async () => Response.json({ success: true, data: [registrySkill("pdf", ["own"])] }));
    vi.stubGlobal("fetch", fetch);
    render(<Harness />);
    expect(await screen.findByRole("status")).toHaveTextContent("1 skill needs attention1 × missing on this device");
    expect(fetch).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["the gateway", () => (gateway = new Error("HTTP 500")), "Reconcile failed: HTTP 500"],
    ["the lock file", () => (lockFile = "lock file unreadable"), "Reconcile failed: lock file unreadable"],
    ["with a failure without text", () => (lockFile = ""), "Reconcile failed: reconcile failed"],
  ])("shows the failure of %s instead of the last findings", async (_side, breakIt, text) => {
    useReconcileStore.getState().finishRun([{ kind: "missing-on-disk", slug: "old" }]);
    breakIt();
    shell();
    render(<Harness />);
    expect(await screen.findByRole("alert")).toHaveTextContent(text);
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
    expect(screen.queryByRole("button")).not.toBeInTheDocument();
  });

  it("runs once per access token while mounted, and again after a new mount", async () => {
    shell();
    const first = render(<Harness />);
    await waitFor(() => expect(installedCalls()).toBe(1));

    act(() => useAuthStore.getState().setSession({ accessToken: "t1", user: ada }));
    first.rerender(<Harness />);
    act(() => useAuthStore.getState().setSession({ accessToken: "t2", user: ada }));
    await waitFor(() => expect(installedCalls()).toBe(2));
    act(() => useAuthStore.getState().clearSession());
    act(() => useAuthStore.getState().setSession({ accessToken: "t2", user: ada }));
    await waitFor(() => expect(installedCalls()).toBe(3));
    await waitFor(() => expect(useReconcileStore.getState().status).toBe("done"));

    first.unmount();
    render(<Harness />);
    await waitFor(() => expect(installedCalls()).toBe(4));
    expect(fake.calls.filter((c) => c.cmd === "read_local_manifest")).toHaveLength(4);
  });

  it("does nothing while signed out", async () => {
    useAuthStore.getState().reset();
    shell();
    render(<Harness />);
    await act(async () => {
      await Promise.resolve();
    });
    expect(fake.calls).toEqual([]);
    expect(useReconcileStore.getState().status).toBe("idle");
  });
});
