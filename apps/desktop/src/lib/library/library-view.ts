// What the library tab shows, worked out from the library store's data: the labels of targets,
// tiers and origins, the search and filter matching applied on top of the server's own filtering,
// the sections of cards, the message banner's split and the recommendation strip's body text.
import type { InstalledRecord, LibraryFilters } from "../../stores/library-store";
import type {
  CapabilityRecommendation,
  InstallTarget,
  SkillManifest,
  TrustTier,
  UserSkill,
} from "../skill-library-types";

export const TARGET_LABELS: Record<InstallTarget, string> = {
  own: "Kestrovale",
  claude_code: "Claude Code",
  codex: "Codex",
  gemini: "Gemini",
};

export const TIER_BADGES: Record<TrustTier, { label: string; description: string }> = {
  FEATURED: { label: "Curated", description: "Kestrovale/Tarnwick curated capability in the catalog." },
  VERIFIED: {
    label: "Verified",
    description: "Reviewed external SKILL.md-compatible source with catalog metadata.",
  },
  COMMUNITY: { label: "Community", description: "Community source; not reviewed by Kestrovale." },
};

export const TIER_FILTER_LABELS: Record<TrustTier, string> = {
  FEATURED: "Featured",
  VERIFIED: "Verified",
  COMMUNITY: "Community",
};

export const TRUST_TIERS: readonly TrustTier[] = ["FEATURED", "VERIFIED", "COMMUNITY"];
export const FILTER_TARGETS: readonly InstallTarget[] = ["own", "claude_code", "codex", "gemini"];
export const CATEGORIES: readonly string[] = ["workflow", "testing", "debugging", "writing", "ops"];

const ORIGIN_LABELS: Record<string, string> = {
  github: "GitHub",
  github_topic: "GitHub",
  claudeskills_info: "ClaudeSkills",
  skillsmp: "SkillsMP",
};

/** The origin as a card names it. */
export function originCardLabel(origin: string): string {
  return ORIGIN_LABELS[origin] ?? "Source";
}

/** The origin as the detail drawer names it: unknown origins by their own text. */
export function originDrawerLabel(origin: string): string {
  return ORIGIN_LABELS[origin] ?? origin;
}

export function sourceLinkLabel(origin: string): string {
  return origin === "github" || origin === "github_topic" ? "Open GitHub source" : "Open source";
}

/** Chip label of an installed target on a local skill's card; other ids with their first "_" as a blank. */
export function localTargetLabel(target: string): string {
  switch (target) {
    case "own":
      return "Kestrovale agent";
    case "claude_code":
      return "Claude Code";
    case "codex":
      return "Codex";
    case "gemini":
      return "Gemini";
    default:
      return target.replace("_", " ");
  }
}

export function scriptsBadge(entry: SkillManifest): { text: string; tooltip: string } | null {
  if (!entry.hasScripts) return null;
  return entry.hasExecutableScripts
    ? { text: "exec scripts", tooltip: "This skill includes executable scripts. Review them before install." }
    : { text: "scripts", tooltip: "This skill bundles non-executable script files." };
}

export function matchesSearch(entry: SkillManifest, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (q === "") return true;
  return [entry.name, entry.description, entry.slug].some((text) => text.toLowerCase().includes(q));
}

export function matchesFilters(entry: SkillManifest, filters: LibraryFilters): boolean {
  if (filters.trustTier !== undefined && entry.trustTier !== filters.trustTier) return false;
  if (filters.category !== undefined && entry.category !== filters.category) return false;
  if (filters.targets.length > 0 && !filters.targets.some((target) => entry.targets.includes(target))) return false;
  return true;
}

export function activeFilterCount(filters: LibraryFilters): number {
  return (
    (filters.trustTier !== undefined ? 1 : 0) +
    (filters.category !== undefined ? 1 : 0) +
    (filters.targets.length > 0 ? 1 : 0) +
    (filters.includeCommunity ? 1 : 0)
  );
}

export function filtersToggleText(filters: LibraryFilters): string {
  const count = activeFilterCount(filters);
  return count > 0 ? `Filters · ${count}` : "Filters";
}

export interface LibrarySections {
  installed: SkillManifest[];
  local: UserSkill[];
  /** The catalogue's other entries: featured and verified ones, or every tier with community on. */
  browse: SkillManifest[];
  browseTitle: string;
  browseDescription: string;
}

export interface SectionInput {
  entries: SkillManifest[];
  installedByEntryId: Record<string, InstalledRecord>;
  localSkills: UserSkill[];
  search: string;
  filters: LibraryFilters;
}

export function librarySections({
  entries,
  installedByEntryId,
  localSkills,
  search,
  filters,
}: SectionInput): LibrarySections {
  const visible = entries.filter((entry) => matchesSearch(entry, search) && matchesFilters(entry, filters));
  const isInstalled = (entry: SkillManifest) => Object.hasOwn(installedByEntryId, entry.id);
  const q = search.trim().toLowerCase();
  return {
    installed: visible.filter(isInstalled),
    local: localSkills.filter((skill) => q === "" || (skill.localName ?? "").toLowerCase().includes(q)),
    browse: visible.filter(
      (entry) => !isInstalled(entry) && (filters.includeCommunity || entry.trustTier !== "COMMUNITY"),
    ),
    browseTitle: filters.includeCommunity ? "Browse all" : "Suggested",
    browseDescription: filters.includeCommunity
      ? "Featured, verified, and community capabilities."
      : "Featured by Kestrovale and verified upstream sources.",
  };
}

export type LibraryBodyState = "loading" | "no-match" | "empty" | "sections";

/** Skeleton while the first fetch runs; an empty state when the three card sections are empty. */
export function libraryBodyState(
  isLoading: boolean,
  catalogueSize: number,
  sections: LibrarySections,
  search: string,
  filters: LibraryFilters,
): LibraryBodyState {
  if (isLoading && catalogueSize === 0) return "loading";
  if (sections.installed.length + sections.local.length + sections.browse.length > 0) return "sections";
  return search.trim() !== "" || activeFilterCount(filters) > 0 ? "no-match" : "empty";
}

/** A long message with a colon after its first character splits into a headline and details. */
export function splitMessage(message: string): { headline: string; details: string | null } {
  const colon = message.indexOf(":");
  if (message.length > 120 && colon > 0) {
    return { headline: message.slice(0, colon), details: message.slice(colon + 1).trim() };
  }
  return { headline: message, details: null };
}

/** The strip's body text of each recommendation, in the list's order ("" for none). */
export function recommendationBodies(recommendations: CapabilityRecommendation[]): string[] {
  const firstReasons = recommendations.map((rec) => rec.reasons[0] ?? "");
  const shared = firstReasons.every((reason) => reason === firstReasons[0]);
  return recommendations.map((rec, index) => {
    if (rec.skill.description) return rec.skill.description;
    if (rec.skill.guidance?.summary) return rec.skill.guidance.summary;
    return shared ? "" : (firstReasons[index] ?? "");
  });
}

export function suggestedActionText(action: string): string {
  return action.toUpperCase().replace("_", " ");
}
