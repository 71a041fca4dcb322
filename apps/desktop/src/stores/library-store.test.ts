import { afterEach, describe, expect, it } from "vitest";

import type { UserSkill } from "../lib/skill-library-types";
import { useLibraryStore } from "./library-store";

const skill = (id: string, extra: Partial<UserSkill> = {}): UserSkill => ({
  id,
  registryEntryId: `e-${id}`,
  installedTargets: ["own"],
  installedAt: "2026-01-01T00:00:00Z",
  installedVersion: "1",
  ...extra,
});

afterEach(() => useLibraryStore.setState(useLibraryStore.getInitialState(), true));

describe("useLibraryStore", () => {
  it("replaces the installed records and drops the updates of skills no longer installed", () => {
    const store = useLibraryStore.getState();
    store.markInstalled("old", { id: "us0", installedTargets: ["codex"] });
    store.markSkillUpdateAvailable("us0", { newCommit: "c0", detectedAt: 1 });
    store.markSkillUpdateAvailable("us2", { detectedAt: 2 });

    store.replaceInstalled([
      { entryId: "e1", userSkill: skill("us1") },
      { entryId: "e2", userSkill: skill("us2", { installedTargets: ["own", "gemini"] }) },
      { entryId: "e1", userSkill: skill("us3") },
    ]);

    expect(useLibraryStore.getState().installedByEntryId).toEqual({
      e1: { id: "us3", installedTargets: ["own"] },
      e2: { id: "us2", installedTargets: ["own", "gemini"] },
    });
    expect(useLibraryStore.getState().skillUpdatesByUserSkillId).toEqual({
      us2: { userSkillId: "us2", detectedAt: 2 },
    });
  });

  it("restores the target filter after toggling the same target twice", () => {
    const store = useLibraryStore.getState();
    store.toggleTargetFilter("own");
    store.toggleTargetFilter("codex");
    expect(useLibraryStore.getState().filters.targets).toEqual(["own", "codex"]);
    const before = useLibraryStore.getState().filters;
    store.toggleTargetFilter("gemini");
    store.toggleTargetFilter("gemini");
    expect(useLibraryStore.getState().filters).toEqual(before);
    expect(useLibraryStore.getState().filters).not.toBe(before);
  });

  it("updates a local skill in place, appends a new one and removes by id", () => {
    const store = useLibraryStore.getState();
    store.setLocalSkills([skill("a", { registryEntryId: null }), skill("b", { registryEntryId: null })]);
    store.upsertLocalSkill(skill("a", { registryEntryId: null, localName: "renamed" }));
    store.upsertLocalSkill(skill("c", { registryEntryId: null }));
    store.removeLocalSkill("b");
    expect(useLibraryStore.getState().localSkills.map((s) => [s.id, s.localName])).toEqual([
      ["a", "renamed"],
      ["c", undefined],
    ]);
  });

  it("answers an editor request once", () => {
    const store = useLibraryStore.getState();
    expect(store.consumeEditorRequest()).toBe(false);
    store.requestEditor();
    expect(store.consumeEditorRequest()).toBe(true);
    expect(useLibraryStore.getState().editorRequested).toBe(false);
    expect(store.consumeEditorRequest()).toBe(false);
  });
});
