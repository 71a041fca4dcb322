import { describe, expect, it } from "vitest";

import { isDateTimeWithZone, parseUpdateManifest } from "./update-manifest-schema";

const DIGEST = "0123456789abcdef".repeat(4);

const manifest = (overrides: Record<string, unknown> = {}) => ({
  version: "0.2.0",
  pub_date: "2026-04-18T10:00:00Z",
  notes: "Fixes crash.",
  platforms: {
    "linux-x86_64": { url: "https://r.test/kv-0.2.0.deb", sha256: DIGEST },
    "linux-aarch64": { url: "https://r.test/kv-0.2.0-arm.deb", sha256: DIGEST },
  },
  ...overrides,
});

const entry = (overrides: Record<string, unknown>) => ({
  "linux-x86_64": { url: "https://r.test/a.deb", sha256: DIGEST },
  "linux-aarch64": { url: "https://r.test/b.deb", sha256: DIGEST, ...overrides },
});

describe("parseUpdateManifest", () => {
  it("accepts a manifest without notes, with empty notes, and drops members it does not name", () => {
    const { notes: _notes, ...withoutNotes } = manifest({ channel: "beta" });
    const parsed = parseUpdateManifest({
      ...withoutNotes,
      platforms: { "linux-x86_64": { url: "https://r.test/a.deb", sha256: DIGEST, size: 12 } },
    });
    expect(parsed).toEqual({
      version: "0.2.0",
      pub_date: "2026-04-18T10:00:00Z",
      notes: "",
      platforms: { "linux-x86_64": { url: "https://r.test/a.deb", sha256: DIGEST } },
    });
  });

  it.each([
    ["a pub_date without zone", manifest({ pub_date: "2026-04-18T10:00:00" }), ""],
    ["29 February of a common year", manifest({ pub_date: "2025-02-29T10:00:00Z" }), ""],
    ["notes null", manifest({ notes: null }), ""],
    ["a version that is not semver", manifest({ version: "v0.2" }), "version must be semver"],
    [
      "an upper-case digest in one entry",
      manifest({ platforms: entry({ sha256: DIGEST.toUpperCase() }) }),
      "sha256 must be 64 hex chars",
    ],
    [
      "an http address in one entry",
      manifest({ platforms: entry({ url: "http://r.test/b.deb" }) }),
      "url must be https",
    ],
    ["an https prefix that is no URL", manifest({ platforms: entry({ url: "https://" }) }), "url must be https"],
    [
      "an updater with an empty signature",
      manifest({ platforms: entry({ updater: { url: "https://r.test/u", signature: "" } }) }),
      "",
    ],
  ])("rejects the whole manifest for %s", (_name, value, message) => {
    // Only the rules with a message of their own are checked for it.
    expect(() => parseUpdateManifest(value)).toThrow(message || undefined);
  });

  it("accepts an updater record and keeps it", () => {
    const updater = { url: "https://r.test/u.sig", signature: "sig" };
    expect(parseUpdateManifest(manifest({ platforms: entry({ updater }) })).platforms["linux-aarch64"]).toEqual({
      url: "https://r.test/b.deb",
      sha256: DIGEST,
      updater,
    });
  });
});

describe("isDateTimeWithZone", () => {
  it.each([
    ["2024-02-29T10:00Z", true],
    ["2000-02-29T23:59:59.123456+05:30", true],
    ["2026-04-18T10:00:00-00:00", true],
    ["1900-02-29T10:00Z", false],
    ["2026-04-31T10:00Z", false],
    ["2026-13-01T10:00Z", false],
    ["2026-04-18T24:00Z", false],
    ["2026-04-18T10:60Z", false],
    ["2026-04-18T10:00:00+24:00", false],
    ["2026-04-18 10:00:00Z", false],
    ["2026-04-18T10:00:00z", false],
  ])("%s → %s", (text, valid) => {
    expect(isDateTimeWithZone(text)).toBe(valid);
  });
});
