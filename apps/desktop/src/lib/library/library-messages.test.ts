import { afterEach, describe, expect, it } from "vitest";

import { useLibraryStore } from "../../stores/library-store";
import {
  handleLibraryRegistryRefreshed,
  handleLibrarySkillInstalled,
  handleLibrarySkillRemoved,
} from "./library-messages";

const initial = useLibraryStore.getState();
afterEach(() => useLibraryStore.setState(initial, true));

describe("library messages", () => {
  it.each([
    [
      { addedIds: ["a", "b"], updatedIds: [] },
      "The skill library changed in the background (2 new skills). Refreshing now.",
    ],
    [
      { addedIds: ["a", 5], updatedIds: ["u"] },
      "The skill library changed in the background (1 new, 1 updated skills). Refreshing now.",
    ],
    [{}, "The skill library changed in the background. Refreshing now."],
  ])("registry refresh %j reads %j", (payload, text) => {
    handleLibraryRegistryRefreshed(payload);
    expect(useLibraryStore.getState()).toMatchObject({
      error: text,
      registryRefreshVersion: 1,
      installedRefreshVersion: 0,
    });
  });

  it("records an install of a registry skill, ignores a local one, and removes a revoked one", () => {
    handleLibrarySkillInstalled({ userSkill: { id: "us1", registryEntryId: null } });
    expect(useLibraryStore.getState().installedByEntryId).toEqual({});
    handleLibrarySkillInstalled({ userSkill: { id: "us1", registryEntryId: "e1", installedTargets: ["own"] } });
    expect(useLibraryStore.getState().installedByEntryId).toEqual({ e1: { id: "us1", installedTargets: ["own"] } });
    handleLibrarySkillRemoved({ userSkillId: "us1", change: { reason: "revoked", message: "policy" } });
    expect(useLibraryStore.getState()).toMatchObject({
      installedByEntryId: {},
      error: "A skill was revoked by admins: policy",
    });
  });
});
