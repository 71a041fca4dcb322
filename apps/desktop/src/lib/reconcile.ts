// The comparison of the gateway's skills (shared by all of the user's devices) with this device's
// lock file. It only reports differences; the user decides what to do about them.
import type { RawLocalManifestSnapshotIpc } from "../types/native-ipc";
import { localSkillSlug } from "./library/skill-slug";
import type { UserSkill } from "./skill-library-types";

export interface LocalSkillTarget {
  target: string;
  path: string | null;
  fileExists: boolean;
}

export interface LocalSkill {
  slug: string;
  registryId: string | null;
  source: string;
  commit: string;
  installedAt: string;
  targets: LocalSkillTarget[];
}

/** The lock file as the user interface reads it. */
export interface LocalManifestSnapshot {
  skills: LocalSkill[];
}

export type ReconcileFindingKind = "missing-on-disk" | "orphan-on-disk" | "target-mismatch" | "file-missing";

export interface ReconcileFinding {
  kind: ReconcileFindingKind;
  slug: string;
}

/** The banner's label of each kind. */
export const FINDING_LABELS: Record<ReconcileFindingKind, string> = {
  "missing-on-disk": "Missing on this device",
  "orphan-on-disk": "Not on the server",
  "target-mismatch": "Targets differ",
  "file-missing": "Files removed from disk",
};

/** The order in which the banner's summary lists the kinds. */
const SUMMARY_ORDER: readonly ReconcileFindingKind[] = [
  "missing-on-disk",
  "orphan-on-disk",
  "target-mismatch",
  "file-missing",
];

export const EMPTY_SNAPSHOT: LocalManifestSnapshot = { skills: [] };

export function normalizeLocalManifest(raw: RawLocalManifestSnapshotIpc): LocalManifestSnapshot {
  return {
    skills: raw.skills.map((skill) => ({
      slug: skill.slug,
      registryId: skill.registry_id,
      source: skill.source,
      commit: skill.commit,
      installedAt: skill.installed_at,
      targets: skill.targets.map((target) => ({
        target: target.target,
        path: target.path,
        fileExists: target.file_exists,
      })),
    })),
  };
}

/**
 * The folder name the lock file keys a gateway skill by: its registry entry's slug, or for a skill
 * the user wrote the slug its name is saved under. Null when there is neither.
 */
function gatewayKey(skill: UserSkill): string | null {
  const registrySlug = skill.registryEntry?.slug;
  if (typeof registrySlug === "string" && registrySlug !== "") return registrySlug;
  if (typeof skill.localName !== "string") return null;
  const slug = localSkillSlug(skill.localName);
  return slug === "" ? null : slug;
}

/**
 * The differences between the gateway's user skills and the local snapshot: per gateway skill
 * "missing-on-disk", or "target-mismatch" and "file-missing"; per local skill the gateway lacks
 * "orphan-on-disk". A later record with the same key replaces an earlier one on either side.
 */
export function computeReconcile(userSkills: UserSkill[], local: LocalManifestSnapshot): ReconcileFinding[] {
  const remote = new Map<string, UserSkill>();
  for (const skill of userSkills) {
    const key = gatewayKey(skill);
    if (key !== null) remote.set(key, skill);
  }
  const onDisk = new Map<string, LocalSkill>();
  for (const skill of local.skills) onDisk.set(skill.slug, skill);

  const findings: ReconcileFinding[] = [];
  for (const [slug, skill] of remote) {
    const localSkill = onDisk.get(slug);
    if (localSkill === undefined) {
      findings.push({ kind: "missing-on-disk", slug });
      continue;
    }
    const remoteTargets = new Set<string>(skill.installedTargets);
    const localTargets = new Set(localSkill.targets.map((t) => t.target));
    const differ =
      [...remoteTargets].some((t) => !localTargets.has(t)) || [...localTargets].some((t) => !remoteTargets.has(t));
    if (differ) findings.push({ kind: "target-mismatch", slug });
    if (localSkill.targets.some((t) => remoteTargets.has(t.target) && !t.fileExists)) {
      findings.push({ kind: "file-missing", slug });
    }
  }
  for (const slug of onDisk.keys()) {
    if (!remote.has(slug)) findings.push({ kind: "orphan-on-disk", slug });
  }
  return findings;
}

/** "1 skill needs attention", else the count and " skills need attention" (findings, not skills). */
export function reconcileHeading(findings: readonly ReconcileFinding[]): string {
  return findings.length === 1 ? "1 skill needs attention" : `${findings.length} skills need attention`;
}

/** Per kind with findings, "<count> × <label in lower case>", joined by " · ". */
export function reconcileSummary(findings: readonly ReconcileFinding[]): string {
  return SUMMARY_ORDER.map((kind) => [kind, findings.filter((f) => f.kind === kind).length] as const)
    .filter(([, count]) => count > 0)
    .map(([kind, count]) => `${count} × ${FINDING_LABELS[kind].toLowerCase()}`)
    .join(" · ");
}

/** The distinct slugs of the findings, sorted. */
export function reviewSlugs(findings: readonly ReconcileFinding[]): string[] {
  return [...new Set(findings.map((f) => f.slug))].sort();
}
