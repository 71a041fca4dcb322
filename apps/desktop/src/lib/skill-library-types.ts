// The records of the gateway's skills library as the user interface reads them. Type-only: the
// gateway's records carry more fields, which the desktop does not read.

/** The agents a skill can be installed for; the same ids as the installer's targets. */
export type InstallTarget = "own" | "claude_code" | "codex" | "gemini";

export type TrustTier = "FEATURED" | "VERIFIED" | "COMMUNITY";

export interface SkillSource {
  /** "github", "github_topic", "claudeskills_info", "skillsmp" or another origin. */
  origin: string;
  repo: string;
  url: string;
  commit: string;
  license?: string;
}

/** One registry entry of the catalogue. */
export interface SkillManifest {
  /** Registry entry id; the key of the installed cache. */
  id: string;
  /** Folder name on disk and slash command. */
  slug: string;
  name: string;
  description: string;
  whenToUse?: string;
  trustTier: TrustTier;
  targets: InstallTarget[];
  category: string;
  /** The skill ships files under scripts/. */
  hasScripts: boolean;
  hasExecutableScripts: boolean;
  source: SkillSource;
  /** The commit sent to the installer. */
  lastSeenCommit: string;
  /** The SKILL.md text. */
  body: string;
  bodyLineCount: number;
}

/** The gateway's record of one skill of the user: installed from the registry or authored locally. */
export interface UserSkill {
  id: string;
  /** Null for a local skill. */
  registryEntryId: string | null;
  registryEntry?: { slug: string } & Partial<SkillManifest>;
  /** The name of a local skill. */
  localName?: string;
  /** As the gateway records them: they may name agents this desktop does not know. */
  installedTargets: string[];
  installedAt: string;
  installedVersion: string;
}

export interface CapabilityRecommendationContext {
  /** The library tab sends "desktop". */
  surface: string;
  hasWorkspace: boolean;
  workspaceTrusted: boolean;
  ambiguousRequest: boolean;
  lastUserIntent?: string;
  includeCommunity: boolean;
  limit: number;
}

export interface CapabilityRecommendation {
  skill: {
    id: string;
    name: string;
    description: string;
    guidance: { summary: string };
  };
  reasons: string[];
  /** "install" and "unavailable" have meanings of their own in the library tab. */
  suggestedAction: string;
  blockedReasons: string[];
}

export interface UserLibraryPreferences {
  defaultInstallTargets: InstallTarget[];
  wizardCompletedAt: string | null;
  autoUpdate: boolean;
  showCommunityDefault: boolean;
}

export interface SavePreferencesPayload {
  defaultInstallTargets?: InstallTarget[];
  wizardCompleted?: boolean;
  autoUpdate?: boolean;
  showCommunityDefault?: boolean;
}
