// Fetching the update manifest and comparing versions.
import { parseUpdateManifest, type UpdateManifest } from "./update-manifest-schema";

export const FETCH_TIMEOUT_MS = 5_000;
const MS_PER_HOUR = 3_600_000;

const LEADING_VERSION = /^(\d+)\.(\d+)\.(\d+)/;

/**
 * -1, 0 or 1 by the three leading numbers of each version; whatever follows them (a pre-release
 * included) is ignored, and a version without them compares equal to anything.
 */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const left = LEADING_VERSION.exec(a);
  const right = LEADING_VERSION.exec(b);
  if (left === null || right === null) return 0;
  for (let part = 1; part <= 3; part += 1) {
    const difference = Number(left[part]) - Number(right[part]);
    if (difference !== 0) return difference > 0 ? 1 : -1;
  }
  return 0;
}

/**
 * `url` with the number of whole hours since the epoch appended as "t": the address stays the
 * same for every check within one clock hour, and changes once an hour past any cache.
 */
export function withCacheBuster(url: string, nowMs: number = Date.now()): string {
  const hour = Math.floor(nowMs / MS_PER_HOUR);
  return `${url}${url.includes("?") ? "&" : "?"}t=${hour}`;
}

/**
 * The manifest at `url`, or null for any failure: no answer within 5 seconds, a network error, a
 * status outside 200-299, a body that is not JSON or one that breaks the schema. Never rejects.
 */
export async function fetchManifestFresh(url: string): Promise<UpdateManifest | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), FETCH_TIMEOUT_MS);
  try {
    const response = await fetch(withCacheBuster(url), { signal: controller.signal });
    if (!response.ok) return null;
    return parseUpdateManifest(JSON.parse(await response.text()));
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

const SUMMARY_MAX = 80;

/**
 * The first sentence of the notes, cut to 80 characters (79 and "…" when longer). A sentence ends
 * at white space after ".", "!" or "?"; Markdown marks stay as typed.
 */
export function summarizeNotes(notes: string): string {
  const first = (notes.split(/(?<=[.!?])\s+/)[0] ?? "").trim();
  const characters = Array.from(first);
  return characters.length <= SUMMARY_MAX ? first : `${characters.slice(0, SUMMARY_MAX - 1).join("")}…`;
}
