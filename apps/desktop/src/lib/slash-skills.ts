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

/** The slash token being typed at the caret: its text after "/", and where it starts and ends. */
export interface SlashMatch {
  query: string;
  /** Index of the "/". */
  start: number;
  /** Index after the token. */
  end: number;
}

export interface SkillPickerItem {
  slug: string;
  name: string;
  description: string;
}

const WHITE_SPACE = /\s/;

/** The slash token around the caret, or null when the caret is not inside one. */
export function matchActiveSlashQuery(text: string, caret: number): SlashMatch | null {
  if (caret < 1 || caret > text.length) return null;
  let start = caret - 1;
  for (;;) {
    const char = text[start] ?? "";
    if (WHITE_SPACE.test(char)) return null;
    if (char === "/") break;
    if (start === 0) return null;
    start -= 1;
  }
  if (start > 0 && !WHITE_SPACE.test(text[start - 1] ?? "")) return null;
  let end = caret;
  while (end < text.length && !WHITE_SPACE.test(text[end] ?? "")) end += 1;
  return { query: text.slice(start + 1, end), start, end };
}

/** Puts "/" and the slug in place of the token, followed by exactly one blank, and the caret after it. */
export function replaceSlashQuery(text: string, match: SlashMatch, slug: string): { text: string; caret: number } {
  const before = text.slice(0, match.start);
  const rest = text.slice(match.end);
  const token = `/${slug}`;
  if (WHITE_SPACE.test(rest[0] ?? "")) {
    return { text: `${before}${token}${rest}`, caret: before.length + token.length + 1 };
  }
  return { text: `${before}${token} ${rest}`, caret: before.length + token.length + 1 };
}

/**
 * Installed catalogue entries, in catalogue order, whose slug starts with the query or whose name
 * contains it (both in lower case); skills outside the catalogue are never offered.
 */
export function selectInstalledSkillsForPicker(
  entries: readonly { id: string; slug: string; name: string; description: string }[],
  installedIds: ReadonlySet<string>,
  query: string,
  limit = 8,
): SkillPickerItem[] {
  const q = query.toLowerCase();
  const items: SkillPickerItem[] = [];
  for (const entry of entries) {
    if (items.length >= limit) break;
    if (!installedIds.has(entry.id)) continue;
    if (q !== "" && !entry.slug.toLowerCase().startsWith(q) && !entry.name.toLowerCase().includes(q)) continue;
    items.push({ slug: entry.slug, name: entry.name, description: entry.description });
  }
  return items;
}
