import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { InstallTarget, SkillManifest, UserSkill } from "../lib/skill-library-types";
import { useAuthStore } from "../stores/auth-store";
import { useLibraryStore } from "../stores/library-store";
import { installLibraryShell, type LibraryShell } from "../test/fake-library-shell";
import type { SkillInstallReport } from "../types/native-ipc";
import type { User } from "../types/user";
import { useInstall } from "./use-install";
import { useLibrary } from "./use-library";

const ada: User = { id: "u1", email: "ada@x", name: "Ada", role: "user", plan: "Pro", planCode: "pro" };

const entry: SkillManifest = {
  id: "e1",
  slug: "tools",
  name: "Tools",
  description: "Handy tools",
  trustTier: "VERIFIED",
  targets: ["own", "claude_code", "codex", "gemini"],
  category: "workflow",
  hasScripts: false,
  hasExecutableScripts: false,
  source: { origin: "skillsmp", repo: "acme/tools", url: "https://example.test/acme/tools/SKILL.md", commit: "c0" },
  lastSeenCommit: "5eedc0ffee",
  body: "---\nname: tools\ndescription: Handy\n---\n",
  bodyLineCount: 4,
};

const HASH = "ab".repeat(32);
const INSTALL = "POST /api/library/install";
const DETAIL = "GET /api/library/skills/e1";
const CONFIRM = "POST /api/library/install/us1/confirm";
const DELETE = "DELETE /api/library/install/us1";

function confirmed(body: unknown): UserSkill {
  const { actualTargets } = body as { actualTargets: UserSkill["installedTargets"] };
  return {
    id: "us1",
    registryEntryId: "e1",
    installedTargets: actualTargets,
    installedAt: "2026-01-01T00:00:00Z",
    installedVersion: "1",
  };
}

function report(installed: string[], failed: [string, string][] = []): SkillInstallReport {
  return { installed_targets: installed, failed_targets: failed.map(([target, error]) => ({ target, error })) };
}

let shell: LibraryShell;

function desktop(installReport: () => unknown) {
  shell = installLibraryShell(
    {
      [INSTALL]: () => ({ userSkillId: "us1", downloadUrl: "https://example.test/dl", bodyHash: HASH }),
      [DETAIL]: () => entry,
      [CONFIRM]: confirmed,
      [DELETE]: () => ({ userSkillId: "us1", removed: true }),
    },
    { install_skill: installReport },
  );
}

const routes = () => shell.requests().map((r) => r.route);

async function run(hook: { current: ReturnType<typeof useInstall> }, targets: InstallTarget[]) {
  let outcome: unknown;
  await act(async () => {
    outcome = await hook.current.install("e1", targets).catch((error: unknown) => error);
  });
  return outcome;
}

beforeEach(() => {
  useAuthStore.getState().setSession({ accessToken: "t", user: ada });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  useLibraryStore.setState(useLibraryStore.getInitialState(), true);
  useAuthStore.getState().reset();
});

describe("useInstall", () => {
  it("installs what could be written, reports the failed target and confirms the written ones", async () => {
    desktop(() => report(["own", "claude_code"], [["gemini", "permission denied"]]));
    const { result } = renderHook(() => useInstall());

    const outcome = await run(result, ["own", "claude_code", "gemini"]);

    expect(outcome).toEqual({ userSkillId: "us1", installedTargets: ["own", "claude_code"] });
    expect(result.current.progress).toEqual({ phase: "done", message: "Installed to 2 targets ✓" });
    expect(routes()).toEqual([INSTALL, DETAIL, CONFIRM]);
    expect(shell.requests()[0]?.body).toEqual({ registryEntryId: "e1", targets: ["own", "claude_code", "gemini"] });
    expect(shell.requests()[2]?.body).toEqual({ actualTargets: ["own", "claude_code"] });
    const args = shell.callsOf("install_skill")[0]?.args;
    expect(args).toEqual({
      slug: "tools",
      registry_id: "e1",
      source: "skillsmp:acme/tools",
      commit: "5eedc0ffee",
      source_url: "https://example.test/acme/tools/SKILL.md",
      body: entry.body,
      body_hash: HASH,
      scripts_archive_url: null,
      scripts_archive_hash: null,
      scripts_manifest_hash: null,
      script_entries: null,
      targets: ["own", "claude_code", "gemini"],
    });
    expect(Object.keys(args as object)).toEqual([
      "slug",
      "registry_id",
      "source",
      "commit",
      "source_url",
      "body",
      "body_hash",
      "scripts_archive_url",
      "scripts_archive_hash",
      "scripts_manifest_hash",
      "script_entries",
      "targets",
    ]);
    const store = useLibraryStore.getState();
    expect(store.error).toBe("Partial install. Failed: gemini: permission denied");
    expect(store.installedByEntryId).toEqual({ e1: { id: "us1", installedTargets: ["own", "claude_code"] } });
    expect(store.installedRefreshVersion).toBe(1);
  });

  it("keeps a partial failure in the slot through the refresh it asked for; a later search clears it", async () => {
    vi.useFakeTimers();
    const LIST = "GET /api/library/skills?includeCommunity=false";
    const INSTALLED = "GET /api/library/installed";
    const PARTIAL = "Partial install. Failed: gemini: permission denied";
    desktop(() => report(["own"], [["gemini", "permission denied"]]));
    let answerFirstList: (skills: UserSkill[]) => void = () => {};
    shell.routes.set(LIST, () => []);
    shell.routes.set(INSTALLED, () => new Promise((resolve) => (answerFirstList = resolve)));
    const { result } = renderHook(() => {
      useLibrary();
      return useInstall();
    });
    await act(async () => {});
    shell.routes.set(INSTALLED, () => [confirmed({ actualTargets: ["own"] })]);

    await run(result, ["own", "gemini"]);
    await act(async () => {});
    expect(routes().filter((route) => route === INSTALLED)).toHaveLength(2);
    expect(useLibraryStore.getState()).toMatchObject({ error: PARTIAL, isLoading: false });
    // The refresh that was under way before the install ends after it, with older data.
    await act(async () => answerFirstList([]));
    expect(useLibraryStore.getState().error).toBe(PARTIAL);

    shell.routes.set("GET /api/library/skills?q=pdf&includeCommunity=false", () => []);
    act(() => useLibraryStore.getState().setSearchQuery("pdf"));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(250);
    });
    expect(routes().filter((route) => route === INSTALLED)).toHaveLength(3);
    expect(useLibraryStore.getState().error).toBeNull();
  });

  it("passes the scripts archive data on and takes the targets the gateway confirms", async () => {
    desktop(() => report(["own", "codex"]));
    shell.routes.set(INSTALL, () => ({
      userSkillId: "us1",
      downloadUrl: "https://example.test/dl",
      bodyHash: HASH,
      scriptsArchiveUrl: "https://example.test/scripts.zip",
      scriptsArchiveHash: "cd".repeat(32),
      scriptsManifestHash: "ef".repeat(32),
      scriptEntries: [{ path: "scripts/run.sh", sha256: "01".repeat(32), executable: true }],
    }));
    shell.routes.set(CONFIRM, () => confirmed({ actualTargets: ["own"] }));
    const { result } = renderHook(() => useInstall());

    await run(result, ["own", "codex"]);

    expect(shell.callsOf("install_skill")[0]?.args).toMatchObject({
      scripts_archive_url: "https://example.test/scripts.zip",
      scripts_archive_hash: "cd".repeat(32),
      scripts_manifest_hash: "ef".repeat(32),
      script_entries: [{ path: "scripts/run.sh", sha256: "01".repeat(32), executable: true }],
    });
    expect(result.current.progress.message).toBe("Installed to 1 target ✓");
    expect(useLibraryStore.getState().installedByEntryId.e1?.installedTargets).toEqual(["own"]);
  });

  it("shows the writing phase while the files are written", async () => {
    let finish: (value: unknown) => void = () => {};
    desktop(() => new Promise((resolve) => (finish = resolve)));
    const { result } = renderHook(() => useInstall());
    let done: Promise<unknown> = Promise.resolve();
    await act(async () => {
      done = result.current.install("e1", ["own"]);
    });
    await vi.waitFor(() => expect(shell.callsOf("install_skill")).toHaveLength(1));
    await act(async () => {});
    expect(result.current.progress).toEqual({ phase: "writing", message: "Writing to disk…" });
    await act(async () => {
      finish(report(["own"]));
      await done;
    });
    expect(result.current.progress.phase).toBe("done");
  });

  it("takes the pending user skill back when no target could be written", async () => {
    desktop(() => report([], [["own", "disk full"]]));
    const { result } = renderHook(() => useInstall());

    const outcome = await run(result, ["own"]);

    const text = "Install failed: no selected target could be written on this Mac.";
    expect((outcome as Error).message).toBe(text);
    expect(routes()).toEqual([INSTALL, DETAIL, DELETE]);
    expect(shell.requests()[2]?.body).toEqual({});
    expect(result.current.progress).toEqual({ phase: "failed", message: text });
    expect(useLibraryStore.getState().error).toBe(text);
    expect(useLibraryStore.getState().installedByEntryId).toEqual({});
  });

  it.each([
    ["the detail call", DETAIL, "HTTP 500: detail broke"],
    ["the installer", "install_skill", "skill body hash mismatch"],
  ])("takes the pending user skill back when %s fails, even if that fails too", async (_name, broken, text) => {
    desktop(() => report(["own"]));
    if (broken === "install_skill") shell.commands.set(broken, () => Promise.reject(text));
    else shell.routes.set(broken, () => Promise.reject(text));
    shell.routes.set(DELETE, () => Promise.reject("HTTP 500: delete broke too"));
    const { result } = renderHook(() => useInstall());

    await run(result, ["own"]);

    expect(routes()).toContain(DELETE);
    expect(routes()).not.toContain(CONFIRM);
    expect(result.current.progress).toEqual({ phase: "failed", message: text });
    expect(useLibraryStore.getState().error).toBe(text);
  });

  it("keeps files and pending record when the confirm fails after the write", async () => {
    desktop(() => report(["own"]));
    shell.routes.set(CONFIRM, () => Promise.reject("HTTP 503: confirm unavailable"));
    const { result } = renderHook(() => useInstall());

    await run(result, ["own"]);

    expect(routes()).toEqual([INSTALL, DETAIL, CONFIRM]);
    expect(result.current.progress).toEqual({ phase: "failed", message: "HTTP 503: confirm unavailable" });
    expect(useLibraryStore.getState().installedByEntryId).toEqual({});
  });

  it("leaves nothing pending when the gateway refuses the install", async () => {
    desktop(() => report(["own"]));
    shell.routes.set(INSTALL, () => Promise.reject("HTTP 409: already installed"));
    const { result } = renderHook(() => useInstall());

    await run(result, ["own"]);

    expect(routes()).toEqual([INSTALL]);
    expect(shell.callsOf("install_skill")).toEqual([]);
    expect(result.current.progress.phase).toBe("failed");
  });

  it("refuses without a token and changes nothing", async () => {
    desktop(() => report(["own"]));
    useAuthStore.getState().reset();
    useLibraryStore.getState().setError("earlier message");
    const { result } = renderHook(() => useInstall());

    const outcome = await run(result, ["own"]);

    expect((outcome as Error).message).toBe("not authenticated");
    expect(result.current.progress).toEqual({ phase: "idle", message: "" });
    expect(useLibraryStore.getState().error).toBe("earlier message");
    expect(shell.bridge.calls).toEqual([]);
  });

  it("records the chosen targets on the gateway and writes nothing in a plain browser", async () => {
    const seen: { method: string; url: string; body: unknown }[] = [];
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init: RequestInit) => {
        const body = init.body === undefined ? undefined : (JSON.parse(String(init.body)) as unknown);
        seen.push({ method: String(init.method), url, body });
        const path = new URL(url).pathname;
        const data =
          path === "/api/library/install"
            ? { userSkillId: "us1", downloadUrl: "https://example.test/dl", bodyHash: HASH }
            : path.endsWith("/confirm")
              ? confirmed(body)
              : entry;
        return Response.json({ success: true, data });
      }),
    );
    const { result } = renderHook(() => useInstall());

    await run(result, ["codex"]);

    expect(result.current.progress).toEqual({ phase: "done", message: "Installed to 1 target ✓" });
    expect(seen.map((r) => `${r.method} ${new URL(r.url).pathname}`)).toEqual([INSTALL, DETAIL, CONFIRM]);
    expect(seen[2]?.body).toEqual({ actualTargets: ["codex"] });
    expect(useLibraryStore.getState().installedByEntryId.e1).toEqual({ id: "us1", installedTargets: ["codex"] });
  });
});
