import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import type { UserSkill } from "../lib/skill-library-types";
import { useAuthStore } from "../stores/auth-store";
import { useLibraryStore } from "../stores/library-store";
import { removeFakeBridge } from "../test/fake-bridge";
import { installLibraryShell, type LibraryShell } from "../test/fake-library-shell";
import type { User } from "../types/user";
import { useLocalUpsert } from "./use-local-upsert";

const ada: User = { id: "u1", email: "ada@x", name: "Ada", role: "user", plan: "Pro", planCode: "pro" };
const LOCAL = "POST /api/library/local";
const BODY = "---\nname: my-skill-2\ndescription: d\n---\n";

const saved: UserSkill = {
  id: "us7",
  registryEntryId: null,
  localName: "My_Skill  2",
  installedTargets: ["own", "codex"],
  installedAt: "2026-01-01T00:00:00Z",
  installedVersion: "v3",
};

let shell: LibraryShell;

function desktop(report: unknown = { installed_targets: ["own", "codex"], failed_targets: [] }) {
  shell = installLibraryShell({ [LOCAL]: () => saved }, { install_skill: () => report });
}

async function save(hook: { current: ReturnType<typeof useLocalUpsert> }, targets?: ("own" | "codex")[]) {
  let outcome: unknown = "resolved";
  await act(async () => {
    await hook.current
      .save({ name: "My_Skill  2", description: "d", body: BODY, targets })
      .catch((error: unknown) => (outcome = error));
  });
  return outcome;
}

beforeEach(() => {
  useAuthStore.getState().setSession({ accessToken: "t", user: ada });
});

afterEach(() => {
  removeFakeBridge();
  useLibraryStore.setState(useLibraryStore.getInitialState(), true);
  useAuthStore.getState().reset();
});

describe("useLocalUpsert", () => {
  it("saves on the gateway, then writes the files under the derived slug", async () => {
    desktop();
    useLibraryStore.getState().setError("old message");
    const { result } = renderHook(() => useLocalUpsert());

    expect(await save(result, ["own", "codex"])).toBe("resolved");

    const hash = Array.from(
      new Uint8Array(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(BODY))),
      (b) => b.toString(16).padStart(2, "0"),
    ).join("");
    expect(shell.requests()).toEqual([
      {
        route: LOCAL,
        body: { name: "My_Skill  2", description: "d", body: BODY, targets: ["own", "codex"], bodyHash: hash },
      },
    ]);
    expect(shell.callsOf("install_skill")).toEqual([
      {
        args: {
          slug: "my-skill-2",
          registry_id: "local:us7",
          source: "local",
          commit: "v3",
          source_url: "velk://local-skills/my-skill-2/SKILL.md",
          body: BODY,
          body_hash: hash,
          scripts_archive_url: null,
          scripts_archive_hash: null,
          scripts_manifest_hash: null,
          script_entries: null,
          targets: ["own", "codex"],
        },
      },
    ]);
    expect(useLibraryStore.getState().localSkills).toEqual([saved]);
    expect(useLibraryStore.getState().error).toBeNull();
    expect(result.current.progress).toEqual({ phase: "done", message: "Saved My_Skill  2 ✓" });
  });

  it("writes to own when no target is given, and reports failed targets without failing", async () => {
    desktop({ installed_targets: ["own"], failed_targets: [{ target: "codex", error: "read-only" }] });
    const { result } = renderHook(() => useLocalUpsert());

    expect(await save(result)).toBe("resolved");

    expect((shell.requests()[0]?.body as { targets: string[] }).targets).toEqual(["own"]);
    expect((shell.callsOf("install_skill")[0]?.args as { targets: string[] }).targets).toEqual(["own"]);
    expect(useLibraryStore.getState().error).toBe("Partial write. Failed: codex: read-only");
    expect(result.current.progress.phase).toBe("done");
  });

  it("fails without writing when the gateway refuses, and keeps the gateway record when writing fails", async () => {
    desktop();
    shell.routes.set(LOCAL, () => {
      throw "HTTP 400: bad skill";
    });
    const { result } = renderHook(() => useLocalUpsert());
    expect(await save(result)).not.toBe("resolved");
    expect(shell.callsOf("install_skill")).toEqual([]);
    expect(result.current.progress.phase).toBe("failed");
    expect(useLibraryStore.getState().error).toBe(result.current.progress.message);

    shell.routes.set(LOCAL, () => saved);
    shell.commands.set("install_skill", () => {
      throw "disk full";
    });
    expect(await save(result)).not.toBe("resolved");
    expect(result.current.progress).toEqual({ phase: "failed", message: useLibraryStore.getState().error });
    expect(shell.requests().filter((r) => r.route !== LOCAL)).toEqual([]);
    expect(useLibraryStore.getState().localSkills).toEqual([]);
  });

  it("refuses without a token", async () => {
    useAuthStore.getState().reset();
    desktop();
    const { result } = renderHook(() => useLocalUpsert());
    expect(await save(result)).toEqual(new Error("not authenticated"));
    expect(shell.requests()).toEqual([]);
  });
});
