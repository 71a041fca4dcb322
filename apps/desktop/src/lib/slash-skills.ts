// Slash tokens in chat text: "/" at the start or after white space, up to the next white space.
// A token whose text is a valid slug asks the gateway to activate that installed skill.

const SLUG = /^[a-z0-9-]{1,64}$/;
const TOKEN = /(?:^|\s)\/(\S*)/g;

export function isValidSkillSlug(text: string): boolean {
  return SLUG.test(text);
}

/** The valid slugs of all slash tokens, in order of first appearance, without repeats. */
export function extractInvokedSkillSlugs(text: string): string[] {
  const slugs: string[] = [];
  for (const match of text.matchAll(TOKEN)) {
    const slug = match[1] ?? "";
    if (isValidSkillSlug(slug) && !slugs.includes(slug)) slugs.push(slug);
  }
  return slugs;
}
