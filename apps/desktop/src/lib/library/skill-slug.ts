// The folder name of a skill the user wrote, derived from its name. The save writes the skill
// under this name, and removal and reconcile find it by the same rule, so all three agree.

/**
 * Lower-cases `name`, turns each run of underscores and white space into one "-", drops every
 * character other than a–z, 0–9 and "-", collapses runs of "-" and drops a leading and a
 * trailing "-". The result may be empty (a name made only of separators).
 */
export function localSkillSlug(name: string): string {
  return name
    .toLowerCase()
    .replace(/[_\s]+/gu, "-")
    .replace(/[^a-z0-9-]/g, "")
    .replace(/-+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "");
}
