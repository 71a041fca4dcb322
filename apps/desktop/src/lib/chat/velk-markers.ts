// Marker tags the agent may wrap around parts of an answer ("[VELK_TDD]...[/VELK_TDD]"). The
// chat shows their bodies without the tags, and the skill activations they announce are read
// from them. Tags inside fenced code are part of the code and stay as written.
import type { SkillActivation } from "../../stores/library-store";

const TYPES = "VELK_SKILL_ACTIVATE|VELK_BRAINSTORM_Q|VELK_BRAINSTORM_APPROACH|VELK_VERIFICATION|VELK_TDD";
const ATTRIBUTES = String.raw`(?:\s+\w+="[^"]*")*`;
const BLOCK = new RegExp(String.raw`\[(${TYPES})(${ATTRIBUTES})\]\n?([\s\S]*?)\n?\[\/\1\]`, "g");
const LONE_TAG = new RegExp(String.raw`\[\/?(?:${TYPES})${ATTRIBUTES}\]`, "g");
const SLUG_ATTRIBUTE = /\bslug="([^"]*)"/;
const SLUG = /^[a-z0-9][a-z0-9-]{0,63}$/;

/** The [start, end) spans from one "```" to the next; an unclosed fence runs to the end. */
function codeRegions(text: string): [number, number][] {
  const regions: [number, number][] = [];
  let from = text.indexOf("```");
  while (from >= 0) {
    const close = text.indexOf("```", from + 3);
    const end = close < 0 ? text.length : close + 3;
    regions.push([from, end]);
    from = close < 0 ? -1 : text.indexOf("```", end);
  }
  return regions;
}

const inCode = (regions: [number, number][], offset: number) =>
  regions.some(([start, end]) => offset >= start && offset < end);

export function extractSkillActivations(text: string): SkillActivation[] {
  if (!text.includes("VELK_SKILL_ACTIVATE")) return [];
  const regions = codeRegions(text);
  const activations: SkillActivation[] = [];
  for (const match of text.matchAll(BLOCK)) {
    if (inCode(regions, match.index)) continue;
    const slug = SLUG_ATTRIBUTE.exec(match[2] ?? "")?.[1];
    if (slug === undefined || !SLUG.test(slug) || activations.some((a) => a.slug === slug)) continue;
    activations.push({ slug, reason: (match[3] ?? "").trim() });
  }
  return activations;
}

export function stripVelkMarkers(text: string): string {
  if (!text.includes("VELK_")) return text;
  const hadCode = text.includes("```");
  const first = hadCode ? codeRegions(text) : [];
  const replaceBlock = (whole: string, _type: string, _attrs: string, body: string, offset: number) =>
    inCode(first, offset) ? whole : body.trim();
  const blocksReplaced = text.replace(BLOCK, replaceBlock);
  const second = hadCode ? codeRegions(blocksReplaced) : [];
  return blocksReplaced.replace(LONE_TAG, (tag: string, offset: number) => (inCode(second, offset) ? tag : ""));
}
