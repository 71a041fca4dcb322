import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { InstallTarget, SkillManifest, UserSkill } from "../lib/skill-library-types";
import { useAuthStore } from "../stores/auth-store";
import { useLibraryStore } from "../stores/library-store";
import { removeFakeBridge } from "../test/fake-bridge";
import { installLibraryShell, type LibraryShell } from "../test/fake-library-shell";
import type { User } from "../types/user";
import { uninstallFromDrawer, useUninstall } from "./use-uninstall";

const ada: User = { id: "u1", email: "ada@x", name: "Ada", role: "user", plan: "Pro", planCode: "pro" };
const DELETE = "DELETE /api/library/install/us1";

let shell: LibraryShell;
let removed: boolean;

function desktop() {
  removed = true;
  shell = installLibraryShell({ [DELETE]: () => ({ userSkillId: "us1", removed }) }, { uninstall_skill: () => null });
}

async function run(
  hook: { current: ReturnType<typeof useUninstall> },
  entryId: string | null,
  targets: InstallTarget[] | undefined,
) {
  let outcome: unknown = "resolved";
  await act(async () => {
    await hook.current.uninstall(entryId, "us1", "tools", targets).catch((error: unknown) => (outcome = error));
  });
  return outcome;
}

const localSkill: UserSkill = {
  id: "us1",
  registryEntryId: null,
  localName: "tools",
  installedTargets: ["own"],
  installedAt: "2026-01-01T00:00:00Z",
  installedVersion: "1",
};

beforeEach(() => {
  useAuthStore.getState().setSession({ accessToken: "t", user: ada });
  desktop();
  useLibraryStore.getState().markInstalled("e1", { id: "us1", installedTargets: ["own", "claude_code", "codex"] });
});

afterEach(() => {
  vi.unstubAllGlobals();
  useLibraryStore.setState(useLibraryStore.getInitialState(), true);
  useAuthStore.getState().reset();
});

describe("useUninstall", () => {
  it("removes the files, then the gateway record and the installed record", async () => {
    const { result } = renderHook(() => useUninstall());

    expect(await run(result, "e1", undefined)).toBe("resolved");

    expect(shell.callsOf("uninstall_skill")).toEqual([{ slug: "tools", targets: null }]);
    expect(shell.requests()).toEqual([{ route: DELETE, body: {} }]);
    expect(result.current.progress).toEqual({ phase: "done", message: "Uninstalled ✓" });
    expect(useLibraryStore.getState().installedByEntryId).toEqual({});
    expect(useLibraryStore.getState().installedRefreshVersion).toBe(1);
  });

  it("keeps the record with the other targets when the gateway keeps the user skill", async () => {
    removed = false;
    const { result } = renderHook(() => useUninstall());

    await run(result, "e1", ["claude_code"]);

    expect(shell.callsOf("uninstall_skill")).toEqual([{ slug: "tools", targets: ["claude_code"] }]);
    expect(shell.requests()).toEqual([{ route: DELETE, body: { targets: ["claude_code"] } }]);
    expect(useLibraryStore.getState().installedByEntryId.e1).toEqual({ id: "us1", installedTargets: ["own", "codex"] });
  });

  it("never tells the gateway when this device has no files of the skill", async () => {
    shell.commands.set("uninstall_skill", () => Promise.reject("skill tools not in local manifest"));
    useLibraryStore.getState().setError("earlier message");
    const { result } = renderHook(() => useUninstall());

    expect(await run(result, "e1", undefined)).toBe("skill tools not in local manifest");

    expect(shell.requests()).toEqual([]);
    expect(result.current.progress).toEqual({ phase: "failed", message: "skill tools not in local manifest" });
    expect(useLibraryStore.getState().error).toBe("skill tools not in local manifest");
    expect(useLibraryStore.getState().installedByEntryId.e1).toBeDefined();
  });

  it("reports a failing gateway call after the files are gone", async () => {
    shell.routes.set(DELETE, () => Promise.reject("HTTP 500: gateway down"));
    const { result } = renderHook(() => useUninstall());

    await run(result, "e1", undefined);

    expect(shell.callsOf("uninstall_skill")).toHaveLength(1);
    expect(result.current.progress).toEqual({ phase: "failed", message: "HTTP 500: gateway down" });
  });

  it.each([
    [true, []],
    [false, [localSkill]],
  ])("drops a skill the user wrote only when the gateway removed it (removed %s)", async (gone, left) => {
    removed = gone;
    useLibraryStore.getState().setLocalSkills([localSkill]);
    const { result } = renderHook(() => useUninstall());

    await run(result, null, ["own"]);

    expect(useLibraryStore.getState().localSkills).toEqual(left);
    expect(useLibraryStore.getState().installedByEntryId.e1).toBeDefined();
  });

  it("refuses without a token", async () => {
    useAuthStore.getState().reset();
    const { result } = renderHook(() => useUninstall());

    expect(await run(result, "e1", undefined)).toEqual(new Error("not authenticated"));
    expect(shell.bridge.calls).toEqual([]);
    expect(result.current.progress.phase).toBe("idle");
  });

  it("only tells the gateway in a plain browser", async () => {
    const fetch = vi.fn(async () => Response.json({ success: true, data: { userSkillId: "us1", removed: true } }));
    vi.stubGlobal("fetch", fetch);
    removeFakeBridge();
    const { result } = renderHook(() => useUninstall());

    await run(result, "e1", undefined);

    expect(fetch).toHaveBeenCalledTimes(1);
    expect(result.current.progress.message).toBe("Uninstalled ✓");
  });
});

describe("uninstallFromDrawer", () => {
  const entry = { id: "e1", slug: "tools-slug", name: "Tools" } as SkillManifest;

  it.each([
    [
      "without installed record",
      () => useLibraryStore.getState().removeInstalled("e1"),
      "Cannot uninstall: this skill is not marked as installed locally.",
    ],
    [
      "without catalogue entry",
      () => undefined,
      "Cannot uninstall: registry entry is missing (possibly revoked or upstream-deleted). Refresh the library and try again.",
    ],
  ])("refuses %s and keeps the drawer open", async (_name, prepare, text) => {
    prepare();
    useLibraryStore.getState().openDetail("e1");
    const uninstall = vi.fn(async () => {});

    await uninstallFromDrawer("e1", uninstall);

    expect(uninstall).not.toHaveBeenCalled();
    expect(useLibraryStore.getState()).toMatchObject({ error: text, detailDrawerEntryId: "e1" });
  });

  it("closes the drawer and uninstalls from the recorded targets, swallowing the flow's failure", async () => {
    useLibraryStore.getState().setRegistryEntries([entry]);
    useLibraryStore.getState().openDetail("e1");
    const uninstall = vi.fn(async () => {
      throw new Error("already shown");
    });

    await uninstallFromDrawer("e1", uninstall);

    expect(uninstall).toHaveBeenCalledWith("e1", "us1", "tools-slug", ["own", "claude_code", "codex"]);
    expect(useLibraryStore.getState().detailDrawerEntryId).toBeNull();
  });
});
