// A small in-memory stand-in for the gateway's skills library under "/api/library": a catalogue
// shared by every account (empty until seeded through the control path), and per account the
// installs, the user's own skills and the library preferences. Every path needs the access token
// of a signed-in session; every answer is the gateway's envelope.
import { createHash, randomUUID } from "node:crypto";

import type { JsonReply } from "./accounts.js";

const TARGETS = ["own", "claude_code", "codex", "gemini"] as const;
type TrustTier = "FEATURED" | "VERIFIED" | "COMMUNITY";
type Target = (typeof TARGETS)[number];

export interface CatalogSkill {
  id: string;
  slug: string;
  name: string;
  description: string;
  whenToUse?: string;
  trustTier: TrustTier;
  targets: Target[];
  category: string;
  hasScripts: boolean;
  hasExecutableScripts: boolean;
  source: { origin: string; repo: string; url: string; commit: string; license?: string };
  lastSeenCommit: string;
  body: string;
  bodyLineCount: number;
}

interface UserSkill {
  id: string;
  registryEntryId: string | null;
  registryEntry?: { slug: string; name: string };
  localName?: string;
  installedTargets: Target[];
  installedAt: string;
  installedVersion: string;
}

interface Preferences {
  defaultInstallTargets: Target[];
  wizardCompletedAt: string | null;
  autoUpdate: boolean;
  showCommunityDefault: boolean;
}

interface LibraryRecords {
  // By user skill id, in the order they were made; an install counts once it is confirmed.
  skills: Map<string, { skill: UserSkill; confirmed: boolean }>;
  preferences: Preferences | null;
}

const PREFIX = "/api/library/";
const DEFAULT_COMMIT = "0".repeat(40);

export class Library {
  private readonly catalog: CatalogSkill[] = [];
  private readonly byAccount = new Map<string, LibraryRecords>();

  // Answers the library paths; undefined for any other path. `origin` is the scheme and host the
  // request came in on, for the download addresses it hands out.
  handle(
    method: string,
    target: string,
    accountId: string | undefined,
    body: string,
    origin: string,
  ): JsonReply | undefined {
    const url = new URL(target, "http://gateway.invalid");
    if (url.pathname !== "/api/library" && !url.pathname.startsWith(PREFIX)) return undefined;
    // The installer fetches the SKILL.md text from the address the install answer gives, without
    // a token, as from any download host.
    const download = /^\/api\/library\/download\/([^/]+)$/.exec(url.pathname);
    if (method === "GET" && download !== null) {
      const skill = this.catalog.find((s) => s.id === decodeSegment(download[1] ?? ""));
      return skill === undefined ? refusal(404, "Skill not found") : { status: 200, body: skill.body, text: true };
    }
    const route = this.route(method, url, body, origin);
    if (route === undefined) return refusal(404, `No route for ${method} ${url.pathname}`);
    if (accountId === undefined) return refusal(401, "Unauthorized");
    return route(this.records(accountId));
  }

  // Adds entries to the catalogue; each needs an id, a slug and a name, the rest is filled in.
  seed(entries: unknown): JsonReply {
    if (!Array.isArray(entries) || !entries.every(isSeedEntry)) {
      return refusal(400, "librarySkills must be a list of objects with id, slug and name");
    }
    for (const entry of entries) {
      const skill = completeSkill(entry);
      const index = this.catalog.findIndex((s) => s.id === skill.id);
      if (index >= 0) this.catalog[index] = skill;
      else this.catalog.push(skill);
    }
    return { status: 200, body: { seeded: true } };
  }

  private route(
    method: string,
    url: URL,
    text: string,
    origin: string,
  ): ((user: LibraryRecords) => JsonReply) | undefined {
    const parts = url.pathname.slice(PREFIX.length).split("/").map(decodeSegment);
    const [first, second, third] = parts;
    const body = parseObject(text);
    if (method === "GET" && first === "skills" && parts.length === 1) {
      return () => ok(this.list(url.searchParams));
    }
    if (method === "GET" && first === "skills" && parts.length === 2) {
      return () => this.detail(second ?? "");
    }
    if (method === "POST" && first === "recommendations" && parts.length === 1) {
      return (user) => ok(this.recommend(user, body));
    }
    if (method === "POST" && first === "install" && parts.length === 1) {
      return (user) => this.install(user, body, origin);
    }
    if (method === "POST" && first === "install" && parts.length === 3 && third === "confirm") {
      return (user) => confirm(user, second ?? "", body);
    }
    if (method === "DELETE" && first === "install" && parts.length === 2) {
      return (user) => uninstall(user, second ?? "", body);
    }
    if (method === "GET" && first === "installed" && parts.length === 1) {
      return (user) => ok([...user.skills.values()].filter((s) => s.confirmed).map((s) => s.skill));
    }
    if (method === "GET" && first === "preferences" && parts.length === 1) {
      return (user) => ok(user.preferences);
    }
    if (method === "POST" && first === "preferences" && parts.length === 1) {
      return (user) => savePreferences(user, body);
    }
    if (method === "POST" && first === "local" && parts.length === 1) {
      return (user) => upsertLocal(user, body);
    }
    return undefined;
  }

  private list(query: URLSearchParams): CatalogSkill[] {
    const q = (query.get("q") ?? "").toLowerCase();
    const tier = query.get("trustTier");
    const targets = query.getAll("targets");
    const category = query.get("category");
    const community = query.get("includeCommunity") === "true";
    return this.catalog.filter(
      (s) =>
        (q === "" || [s.name, s.slug, s.description].some((t) => t.toLowerCase().includes(q))) &&
        (tier === null || s.trustTier === tier) &&
        (targets.length === 0 || targets.some((t) => (s.targets as string[]).includes(t))) &&
        (category === null || s.category === category) &&
        (community || s.trustTier !== "COMMUNITY"),
    );
  }

  private detail(id: string): JsonReply {
    const skill = this.catalog.find((s) => s.id === id);
    return skill === undefined ? refusal(404, "Skill not found") : ok(skill);
  }

  // Catalogue entries not yet installed, in catalogue order, up to the context's limit.
  private recommend(user: LibraryRecords, context: Record<string, unknown> | undefined): unknown[] {
    const installed = new Set([...user.skills.values()].map((s) => s.skill.registryEntryId));
    const limit = typeof context?.limit === "number" ? context.limit : 5;
    return this.catalog
      .filter((s) => !installed.has(s.id) && (context?.includeCommunity === true || s.trustTier !== "COMMUNITY"))
      .slice(0, limit)
      .map((s) => ({
        skill: {
          id: s.id,
          name: s.name,
          description: s.description,
          guidance: { summary: s.whenToUse ?? s.description },
        },
        reasons: [`Matches ${s.category}`],
        suggestedAction: "install",
        blockedReasons: [],
      }));
  }

  private install(user: LibraryRecords, body: Record<string, unknown> | undefined, origin: string): JsonReply {
    const skill = this.catalog.find((s) => s.id === body?.registryEntryId);
    if (skill === undefined) return refusal(404, "Skill not found");
    const targets = readTargets(body?.targets);
    if (targets === undefined) return refusal(400, "targets must be a list of install targets");
    const id = `us-${randomUUID()}`;
    user.skills.set(id, {
      confirmed: false,
      skill: {
        id,
        registryEntryId: skill.id,
        registryEntry: { slug: skill.slug, name: skill.name },
        installedTargets: targets,
        installedAt: new Date().toISOString(),
        installedVersion: skill.lastSeenCommit,
      },
    });
    return ok({
      userSkillId: id,
      downloadUrl: `${origin}${PREFIX}download/${encodeURIComponent(skill.id)}`,
      bodyHash: createHash("sha256").update(skill.body).digest("hex"),
    });
  }

  private records(accountId: string): LibraryRecords {
    let records = this.byAccount.get(accountId);
    if (records === undefined) {
      records = { skills: new Map(), preferences: null };
      this.byAccount.set(accountId, records);
    }
    return records;
  }
}

function confirm(user: LibraryRecords, id: string, body: Record<string, unknown> | undefined): JsonReply {
  const entry = user.skills.get(id);
  if (entry === undefined) return refusal(404, "Install not found");
  const targets = readTargets(body?.actualTargets);
  if (targets === undefined) return refusal(400, "actualTargets must be a list of install targets");
  entry.confirmed = true;
  entry.skill.installedTargets = targets;
  return ok(entry.skill);
}

function uninstall(user: LibraryRecords, id: string, body: Record<string, unknown> | undefined): JsonReply {
  const entry = user.skills.get(id);
  if (entry === undefined) return refusal(404, "Install not found");
  const targets = body?.targets === undefined ? undefined : readTargets(body.targets);
  if (body?.targets !== undefined && targets === undefined) {
    return refusal(400, "targets must be a list of install targets");
  }
  const remaining = targets === undefined ? [] : entry.skill.installedTargets.filter((t) => !targets.includes(t));
  if (remaining.length === 0) user.skills.delete(id);
  else entry.skill.installedTargets = remaining;
  return ok({ userSkillId: id, removed: remaining.length === 0 });
}

function savePreferences(user: LibraryRecords, body: Record<string, unknown> | undefined): JsonReply {
  if (body === undefined) return refusal(400, "Preferences must be an object");
  const saved: Preferences = user.preferences ?? {
    defaultInstallTargets: ["own"],
    wizardCompletedAt: null,
    autoUpdate: true,
    showCommunityDefault: false,
  };
  const targets = body.defaultInstallTargets === undefined ? undefined : readTargets(body.defaultInstallTargets);
  if (body.defaultInstallTargets !== undefined && targets === undefined) {
    return refusal(400, "defaultInstallTargets must be a list of install targets");
  }
  for (const key of ["wizardCompleted", "autoUpdate", "showCommunityDefault"]) {
    if (body[key] !== undefined && typeof body[key] !== "boolean") return refusal(400, `${key} must be a boolean`);
  }
  if (targets !== undefined) saved.defaultInstallTargets = targets;
  if (body.wizardCompleted === true) saved.wizardCompletedAt = new Date().toISOString();
  if (body.wizardCompleted === false) saved.wizardCompletedAt = null;
  if (typeof body.autoUpdate === "boolean") saved.autoUpdate = body.autoUpdate;
  if (typeof body.showCommunityDefault === "boolean") saved.showCommunityDefault = body.showCommunityDefault;
  user.preferences = saved;
  return ok(saved);
}

// A local skill is known by its name: saving the same name again updates it.
function upsertLocal(user: LibraryRecords, body: Record<string, unknown> | undefined): JsonReply {
  const { name, description, body: text, bodyHash } = body ?? {};
  if (![name, description, text, bodyHash].every((v) => typeof v === "string")) {
    return refusal(400, "name, description, body and bodyHash are required");
  }
  const targets = body?.targets === undefined ? ["own" as const] : readTargets(body.targets);
  if (targets === undefined) return refusal(400, "targets must be a list of install targets");
  const existing = [...user.skills.values()].find((s) => s.skill.localName === name);
  const skill: UserSkill = {
    id: existing?.skill.id ?? `us-${randomUUID()}`,
    registryEntryId: null,
    localName: name as string,
    installedTargets: targets,
    installedAt: existing?.skill.installedAt ?? new Date().toISOString(),
    installedVersion: bodyHash as string,
  };
  user.skills.set(skill.id, { skill, confirmed: true });
  return ok(skill);
}

function isSeedEntry(value: unknown): value is Partial<CatalogSkill> & { id: string; slug: string; name: string } {
  if (typeof value !== "object" || value === null) return false;
  const entry = value as Record<string, unknown>;
  return ["id", "slug", "name"].every((k) => typeof entry[k] === "string");
}

function completeSkill(entry: Partial<CatalogSkill> & { id: string; slug: string; name: string }): CatalogSkill {
  const description = entry.description ?? `${entry.name} skill`;
  const body = entry.body ?? `---\nname: ${entry.slug}\ndescription: ${description}\n---\n\n# ${entry.name}\n`;
  const commit = entry.lastSeenCommit ?? entry.source?.commit ?? DEFAULT_COMMIT;
  return {
    id: entry.id,
    slug: entry.slug,
    name: entry.name,
    description,
    ...(entry.whenToUse === undefined ? {} : { whenToUse: entry.whenToUse }),
    trustTier: entry.trustTier ?? "VERIFIED",
    targets: entry.targets ?? [...TARGETS],
    category: entry.category ?? "general",
    hasScripts: entry.hasScripts ?? false,
    hasExecutableScripts: entry.hasExecutableScripts ?? false,
    source: entry.source ?? {
      origin: "github",
      repo: `example/${entry.slug}`,
      url: `https://github.com/example/${entry.slug}`,
      commit,
    },
    lastSeenCommit: commit,
    body,
    bodyLineCount: entry.bodyLineCount ?? body.split("\n").length,
  };
}

function readTargets(value: unknown): Target[] | undefined {
  if (!Array.isArray(value)) return undefined;
  return value.every((t) => (TARGETS as readonly unknown[]).includes(t)) ? (value as Target[]) : undefined;
}

function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

function ok(data: unknown): JsonReply {
  return { status: 200, body: { success: true, data } };
}

function refusal(status: number, message: string): JsonReply {
  return { status, body: { success: false, error: { message } } };
}

function parseObject(text: string): Record<string, unknown> | undefined {
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value === "object" && value !== null && !Array.isArray(value)) {
      return value as Record<string, unknown>;
    }
  } catch {
    // Not JSON: the route reports what is missing.
  }
  return undefined;
}
