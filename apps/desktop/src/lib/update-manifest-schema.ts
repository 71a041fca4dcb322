// The release server's update manifest ("latest.json"). A manifest that breaks any rule, in any
// platform entry, is refused as a whole; members the schema does not name are dropped.
import { z } from "zod";

const SEMVER = /^\d+\.\d+\.\d+(-[0-9A-Za-z.-]+)?$/;
const SHA256 = /^[0-9a-f]{64}$/;
// Date, "T", hours and minutes, optional seconds with an optional fraction, then "Z" or an offset.
const DATE_TIME_WITH_ZONE =
  /^(\d{4})-(\d{2})-(\d{2})T([01]\d|2[0-3]):[0-5]\d(:[0-5]\d(\.\d+)?)?(Z|[+-]([01]\d|2[0-3]):[0-5]\d)$/;

function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return [4, 6, 9, 11].includes(month) ? 30 : 31;
}

/** An ISO 8601 date and time with a zone, on a date that exists (29 February only in leap years). */
export function isDateTimeWithZone(text: string): boolean {
  const match = DATE_TIME_WITH_ZONE.exec(text);
  if (match === null) return false;
  const year = Number(match[1]);
  const month = Number(match[2]);
  const day = Number(match[3]);
  return month >= 1 && month <= 12 && day >= 1 && day <= daysInMonth(year, month);
}

function isHttpsUrl(text: string): boolean {
  if (!text.startsWith("https://")) return false;
  try {
    new URL(text);
    return true;
  } catch {
    return false;
  }
}

const httpsUrl = z.string().refine(isHttpsUrl, "url must be https");

const platformEntrySchema = z.object({
  url: httpsUrl,
  sha256: z.string().regex(SHA256, "sha256 must be 64 hex chars"),
  updater: z.object({ url: httpsUrl, signature: z.string().min(1) }).optional(),
});

export const updateManifestSchema = z.object({
  version: z.string().regex(SEMVER, "version must be semver"),
  pub_date: z.string().refine(isDateTimeWithZone, "pub_date must be an ISO 8601 date and time with a zone"),
  notes: z.string().default(""),
  platforms: z.record(z.string(), platformEntrySchema),
});

export type PlatformEntry = z.output<typeof platformEntrySchema>;
export type UpdateManifest = z.output<typeof updateManifestSchema>;

/** The manifest in `value`; throws when it breaks the schema. */
export function parseUpdateManifest(value: unknown): UpdateManifest {
  return updateManifestSchema.parse(value);
}
