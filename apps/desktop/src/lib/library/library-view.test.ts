import { describe, expect, it } from "vitest";

import type { LibraryFilters } from "../../stores/library-store";
import type { CapabilityRecommendation, SkillManifest, UserSkill } from "../skill-library-types";
import {
  filtersToggleText,
  libraryBodyState,
  librarySections,
  recommendationBodies,
  splitMessage,
  suggestedActionText,
} from "./library-view";

function entry(id: string, over: Partial<SkillManifest> = {}): SkillManifest {
  return {
    id,
    slug: id,
    name: `Skill ${id}`,
    description: "does things",
    trustTier: "FEATURED",
    targets: ["own"],
    category: "workflow",
    hasScripts: false,
    hasExecutableScripts: false,
    source: { origin: "github", repo: "o/r", url: "https://example.test", commit: "c" },
    lastSeenCommit: "c",
    body: "b",
    bodyLineCount: 1,
    ...over,
  };
}

const noFilters: LibraryFilters = { targets: [], includeCommunity: false };
const local: UserSkill = {
  id: "us9",
  registryEntryId: null,
  localName: "My Notes",
  installedTargets: ["own"],
  installedAt: "",
  installedVersion: "1",
};

describe("librarySections", () => {
  const entries = [
    entry("a"),
    entry("b", { trustTier: "VERIFIED", category: "testing", targets: ["codex"] }),
    entry("c", { trustTier: "COMMUNITY" }),
    entry("d", { trustTier: "COMMUNITY" }),
  ];
  const installed = { d: { id: "us1", installedTargets: ["own" as const] } };

  it("lists an installed community entry under Installed with community off, and hides the others", () => {
    const s = librarySections({
      entries,
      installedByEntryId: installed,
      localSkills: [local],
      search: "",
      filters: noFilters,
    });
    expect(s.installed.map((e) => e.id)).toEqual(["d"]);
    expect(s.browse.map((e) => e.id)).toEqual(["a", "b"]);
    expect(s.local).toEqual([local]);
    expect([s.browseTitle, s.browseDescription]).toEqual([
      "Suggested",
      "Featured by Kestrovale and verified upstream sources.",
    ]);
  });

  it("shows every tier as Browse all with community on", () => {
    const s = librarySections({
      entries,
      installedByEntryId: installed,
      localSkills: [],
      search: "",
      filters: { ...noFilters, includeCommunity: true },
    });
    expect(s.browse.map((e) => e.id)).toEqual(["a", "b", "c"]);
    expect(s.browseTitle).toBe("Browse all");
    expect(s.browseDescription).toBe("Featured, verified, and community capabilities.");
  });

  it.each([
    ["a search found only in the slug", { search: "  ZEBRA ", filters: noFilters }, ["z"]],
    ["a tier", { search: "", filters: { ...noFilters, trustTier: "VERIFIED" as const } }, ["b"]],
    ["a category", { search: "", filters: { ...noFilters, category: "testing" } }, ["b"]],
    [
      "any of the targets",
      { search: "", filters: { ...noFilters, targets: ["codex" as const, "gemini" as const] } },
      ["b"],
    ],
  ])("matches %s", (_, query, ids) => {
    const s = librarySections({
      entries: [...entries, entry("z", { slug: "zebra-tool", name: "Stripes", description: "none" })],
      installedByEntryId: {},
      localSkills: [],
      ...query,
    });
    expect(s.browse.map((e) => e.id)).toEqual(ids);
  });

  it("finds local skills by name only, ignoring filters", () => {
    const base = { entries: [], installedByEntryId: {}, localSkills: [local] };
    expect(librarySections({ ...base, search: "notes", filters: { ...noFilters, category: "ops" } }).local).toEqual([
      local,
    ]);
    expect(librarySections({ ...base, search: "other", filters: noFilters }).local).toEqual([]);
  });
});

describe("libraryBodyState", () => {
  const empty = librarySections({
    entries: [],
    installedByEntryId: {},
    localSkills: [],
    search: "",
    filters: noFilters,
  });
  const localOnly = { ...empty, local: [local] };

  it("shows the skeleton during the first fetch even with local skills, then the local section", () => {
    expect(libraryBodyState(true, 0, localOnly, "", noFilters)).toBe("loading");
    expect(libraryBodyState(false, 0, localOnly, "", noFilters)).toBe("sections");
    expect(libraryBodyState(true, 3, localOnly, "", noFilters)).toBe("sections");
  });

  it("tells an empty catalogue from an empty match", () => {
    expect(libraryBodyState(false, 0, empty, "", noFilters)).toBe("empty");
    expect(libraryBodyState(false, 4, empty, "xyz", noFilters)).toBe("no-match");
    expect(libraryBodyState(false, 4, empty, "", { ...noFilters, includeCommunity: true })).toBe("no-match");
  });
});

describe("labels and texts", () => {
  it("counts active filters in the toggle", () => {
    expect(filtersToggleText(noFilters)).toBe("Filters");
    expect(filtersToggleText({ ...noFilters, trustTier: "FEATURED", category: "ops" })).toBe("Filters · 2");
    expect(
      filtersToggleText({ trustTier: "FEATURED", category: "ops", targets: ["own"], includeCommunity: true }),
    ).toBe("Filters · 4");
  });

  it("splits only long messages with a colon after the first character", () => {
    const long = `Install failed: ${"x".repeat(134)}`;
    expect(long).toHaveLength(150);
    expect(splitMessage(long)).toEqual({ headline: "Install failed", details: "x".repeat(134) });
    const short = `Install failed: ${"x".repeat(84)}`;
    expect(splitMessage(short)).toEqual({ headline: short, details: null });
    const leading = `:${"x".repeat(130)}`;
    expect(splitMessage(leading)).toEqual({ headline: leading, details: null });
  });

  it("gives the strip's body text, leaving out a first reason all items share", () => {
    const rec = (description: string, summary: string, reason: string): CapabilityRecommendation => ({
      skill: { id: "s", name: "S", description, guidance: { summary } },
      reasons: [reason],
      suggestedAction: "install",
      blockedReasons: [],
    });
    expect(recommendationBodies([rec("desc", "", "r"), rec("", "sum", "r"), rec("", "", "r")])).toEqual([
      "desc",
      "sum",
      "",
    ]);
    expect(recommendationBodies([rec("", "", "r1"), rec("", "", "r2")])).toEqual(["r1", "r2"]);
    expect(suggestedActionText("open_detail")).toBe("OPEN DETAIL");
  });
});
