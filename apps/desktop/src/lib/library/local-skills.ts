// The rules of skills the user writes: the editor's checks, the body's hash, the installer's
// record for a saved skill, and the removal of one from its card.
import type { InstallTarget, UserSkill } from "../skill-library-types";
import type { SkillInstallArgs } from "../../types/native-ipc";
import { localSkillSlug } from "./skill-slug";

/** What the skill editor hands to the save flow. */
export interface LocalSkillDraft {
  name: string;
  description: string;
  whenToUse?: string;
  body: string;
  targets?: InstallTarget[];
  category?: string;
}

export const MAX_NAME_LENGTH = 64;
export const MAX_BODY_LENGTH = 1_048_576;
export const DEFAULT_SKILL_BODY = "---\nname: my-skill\ndescription: \n---\n\n# Body\n";
export const EDITOR_TARGETS: readonly InstallTarget[] = ["own", "claude_code", "codex"];

const NAME_CHARS = /^[A-Za-z0-9_\- ]*$/;

export interface EditorErrors {
  name: string | null;
  description: string | null;
  body: string | null;
}

/** The editor's checks; only the first failing name check is given. Lengths count UTF-16 units. */
export function validateLocalSkill(fields: { name: string; description: string; body: string }): EditorErrors {
  let name: string | null = null;
  if (fields.name.trim() === "") name = "Name is required.";
  else if (fields.name.length > MAX_NAME_LENGTH) name = "Name is too long (max 64).";
  else if (!NAME_CHARS.test(fields.name)) name = "Name may only contain letters, digits, dash, underscore and spaces.";
  let body: string | null = null;
  if (fields.body.trim() === "") body = "Body is required.";
  else if (fields.body.length > MAX_BODY_LENGTH) body = "Body exceeds 1 MB limit.";
  return {
    name,
    description: fields.description.trim() === "" ? "Description is required." : null,
    body,
  };
}

export function hasEditorErrors(errors: EditorErrors): boolean {
  return errors.name !== null || errors.description !== null || errors.body !== null;
}

/** The SHA-256 of the text's UTF-8 bytes, as 64 lower-case hexadecimal characters. */
export async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

/** The installer's record for a saved local skill: no scripts archive, so the source URL is never read. */
export function localInstallArgs(
  skill: UserSkill,
  name: string,
  body: string,
  bodyHash: string,
  targets: InstallTarget[],
): SkillInstallArgs {
  const slug = localSkillSlug(name);
  return {
    slug,
    registry_id: `local:${skill.id}`,
    source: "local",
    commit: skill.installedVersion,
    source_url: `velk://local-skills/${slug}/SKILL.md`,
    body,
    body_hash: bodyHash,
    scripts_archive_url: null,
    scripts_archive_hash: null,
    scripts_manifest_hash: null,
    script_entries: null,
    targets: [...targets],
  };
}

export const LOCAL_SKILL_NOT_FOUND = "Local skill not found. Refresh the library and try again.";

export function removalQuestion(skill: UserSkill): string {
  const name = skill.localName ?? "this skill";
  return `Remove "${name}"? The skill files will be deleted from every installed target. This can't be undone.`;
}

export interface RemovalDeps {
  localSkills: UserSkill[];
  setError: (message: string) => void;
  confirm: (question: string) => boolean;
  uninstall: (entryId: null, userSkillId: string, slug: string, targets: readonly string[]) => Promise<void>;
}

/**
 * A local skill card's "Remove": asks first, then uninstalls under the folder name the save wrote
 * (derived from the name, as the save does), from every target the skill is installed to. A
 * failure is already shown by the uninstall flow, so it is not passed on.
 */
export async function removeLocalSkill(userSkillId: string, deps: RemovalDeps): Promise<void> {
  const skill = deps.localSkills.find((candidate) => candidate.id === userSkillId);
  if (skill === undefined) {
    deps.setError(LOCAL_SKILL_NOT_FOUND);
    return;
  }
  if (!deps.confirm(removalQuestion(skill))) return;
  const slug = localSkillSlug(skill.localName ?? "");
  await deps.uninstall(null, skill.id, slug, skill.installedTargets).catch(() => undefined);
}
