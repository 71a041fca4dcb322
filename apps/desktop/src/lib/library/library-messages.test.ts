import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useLibraryStore } from "../../stores/library-store";
import { installFakeBridge } from "../../test/fake-bridge";
import { dispatchWsEvent } from "../ws-dispatch";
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

const seeded = () =>
  useLibraryStore.setState({
    installedByEntryId: { e1: { id: "us1", installedTargets: ["own"] } },
    skillUpdatesByUserSkillId: { us2: { userSkillId: "us2", detectedAt: 1 } },
  });

describe("library messages through the dispatcher", () => {
  const NOW = Date.UTC(2026, 0, 2);
  const CHANGED =
    "An installed skill changed upstream. The Desktop library will refresh to pick up the latest metadata.";
  beforeEach(() => {
    installFakeBridge();
    vi.useFakeTimers({ now: NOW });
    seeded();
  });
  afterEach(() => vi.useRealTimers());

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    [
      "an install keeps every target id as given and clears the skill's update mark",
      {
        type: "library.skill.installed",
        payload: { userSkill: { id: "us2", registryEntryId: "e2", installedTargets: ["own", "cursor", 3] } },
      },
      {
        installedByEntryId: {
          e1: { id: "us1", installedTargets: ["own"] },
          e2: { id: "us2", installedTargets: ["own", "cursor"] },
        },
        skillUpdatesByUserSkillId: {},
      },
    ],
    [
      "an upstream change under the nested user skill marks it and refreshes both lists",
      {
        type: "library.skill.updated",
        data: { userSkill: { id: "us1" }, change: { newCommit: "c2", changelogUrl: "https://example.test/log" } },
      },
      {
        skillUpdatesByUserSkillId: {
          us2: { userSkillId: "us2", detectedAt: 1 },
          us1: { userSkillId: "us1", newCommit: "c2", changelogUrl: "https://example.test/log", detectedAt: NOW },
        },
        installedRefreshVersion: 1,
        registryRefreshVersion: 1,
        error: CHANGED,
      },
    ],
    [
      "an upstream change reads its own fields before those of the change record",
      {
        type: "library.skill.updated",
        userSkillId: "us1",
        payload: { newCommit: "c3", change: { newCommit: "c2", changelogUrl: "https://example.test/log" } },
      },
      {
        skillUpdatesByUserSkillId: {
          us2: { userSkillId: "us2", detectedAt: 1 },
          us1: { userSkillId: "us1", newCommit: "c3", changelogUrl: "https://example.test/log", detectedAt: NOW },
        },
        error: CHANGED,
      },
    ],
    [
      "an upstream change without a user skill id changes nothing",
      { type: "library.skill.updated", data: { userSkillId: "", change: { newCommit: "c2" } } },
      {
        skillUpdatesByUserSkillId: { us2: { userSkillId: "us2", detectedAt: 1 } },
        installedRefreshVersion: 0,
        error: null,
      },
    ],
    [
      "a revoked skill goes with the admins' message",
      { type: "library.skill.removed", data: { userSkillId: "us1", reason: "revoked", message: "policy" } },
      { installedByEntryId: {}, installedRefreshVersion: 1, error: "A skill was revoked by admins: policy" },
    ],
    [
      "a catalogue refresh that updated an installed entry refreshes both lists",
      { type: "library.registry.refreshed", payload: { addedIds: ["a"], updatedIds: ["e1"] } },
      {
        registryRefreshVersion: 1,
        installedRefreshVersion: 1,
        error: "The skill library changed in the background (1 new, 1 updated skills). Refreshing now.",
      },
    ],
  ])("%s", (_name, data, expected) => {
    dispatchWsEvent({ kind: "message", data });
    const state = useLibraryStore.getState() as unknown as Record<string, unknown>;
    expect(Object.fromEntries(Object.keys(expected).map((key) => [key, state[key]]))).toEqual(expected);
  });
});
