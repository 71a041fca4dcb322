import { describe, expect, it } from "vitest";

import {
  computeReconcile,
  normalizeLocalManifest,
  reconcileHeading,
  reconcileSummary,
  reviewSlugs,
  type LocalSkill,
  type ReconcileFinding,
} from "./reconcile";
import type { InstallTarget, UserSkill } from "./skill-library-types";

function remote(key: { slug?: string; localName?: string }, installedTargets: InstallTarget[]): UserSkill {
  return {
    id: `us-${key.slug ?? key.localName ?? "none"}`,
    registryEntryId: key.slug === undefined ? null : `e-${key.slug}`,
    ...(key.slug === undefined ? {} : { registryEntry: { slug: key.slug } }),
    ...(key.localName === undefined ? {} : { localName: key.localName }),
    installedTargets,
    installedAt: "2026-01-01T00:00:00Z",
    installedVersion: "1",
  };
}

function onDisk(slug: string, targets: [string, boolean][]): LocalSkill {
  return {
    slug,
    registryId: `e-${slug}`,
    source: "github:acme/tools",
    commit: "c",
    installedAt: "2026-01-01T00:00:00+00:00",
    targets: targets.map(([target, fileExists]) => ({ target, path: `/h/${target}/${slug}/SKILL.md`, fileExists })),
  };
}

describe("computeReconcile", () => {
  it.each<[string, UserSkill[], LocalSkill[], ReconcileFinding[]]>([
    ["both sides empty", [], [], []],
    ["the same skill with the same targets", [remote({ slug: "pdf" }, ["own"])], [onDisk("pdf", [["own", true]])], []],
    [
      "a skill only on the gateway, one only on disk",
      [remote({ slug: "pdf" }, ["own"])],
      [onDisk("csv", [["own", true]])],
      [
        { kind: "missing-on-disk", slug: "pdf" },
        { kind: "orphan-on-disk", slug: "csv" },
      ],
    ],
    [
      "an extra gateway target whose shared target lost its file",
      [remote({ slug: "pdf" }, ["claude_code", "codex"])],
      [onDisk("pdf", [["claude_code", false]])],
      [
        { kind: "target-mismatch", slug: "pdf" },
        { kind: "file-missing", slug: "pdf" },
      ],
    ],
    [
      "a target only in the lock file, with its file missing",
      [remote({ slug: "pdf" }, ["own"])],
      [
        onDisk("pdf", [
          ["own", true],
          ["gemini", false],
        ]),
      ],
      [{ kind: "target-mismatch", slug: "pdf" }],
    ],
    [
      "the same target set in another order, one file gone",
      [remote({ slug: "pdf" }, ["codex", "own"])],
      [
        onDisk("pdf", [
          ["own", true],
          ["codex", false],
        ]),
      ],
      [{ kind: "file-missing", slug: "pdf" }],
    ],
    [
      "a local skill keyed by the slug its name is saved under",
      [remote({ localName: "My Skill" }, ["own", "claude_code"])],
      [
        onDisk("my-skill", [
          ["claude_code", true],
          ["own", true],
        ]),
      ],
      [],
    ],
    [
      "records without any key, or whose name gives no slug, are skipped",
      [remote({}, ["own"]), remote({ localName: "_ -" }, ["own"])],
      [],
      [],
    ],
    [
      "a later record with the same key replaces the earlier one on both sides",
      [remote({ slug: "pdf" }, ["own"]), remote({ slug: "pdf" }, ["codex"])],
      [onDisk("pdf", [["own", true]]), onDisk("pdf", [["codex", true]])],
      [],
    ],
  ])("%s", (_name, gateway, local, want) => {
    expect(computeReconcile(gateway, { skills: local })).toEqual(want);
  });
});

describe("normalizeLocalManifest", () => {
  it("renames every field and keeps order and values", () => {
    const raw = {
      skills: [
        {
          slug: "pdf",
          registry_id: null,
          source: "local",
          commit: "c1",
          installed_at: "2026-01-02T03:04:05+00:00",
          targets: [
            { target: "own", path: "/h/.velk/skills/pdf/SKILL.md", file_exists: true },
            { target: "codex", path: null, file_exists: false },
          ],
        },
      ],
    };
    expect(normalizeLocalManifest(raw)).toEqual({
      skills: [
        {
          slug: "pdf",
          registryId: null,
          source: "local",
          commit: "c1",
          installedAt: "2026-01-02T03:04:05+00:00",
          targets: [
            { target: "own", path: "/h/.velk/skills/pdf/SKILL.md", fileExists: true },
            { target: "codex", path: null, fileExists: false },
          ],
        },
      ],
    });
  });
});

describe("banner texts", () => {
  const findings: ReconcileFinding[] = [
    { kind: "file-missing", slug: "pdf" },
    { kind: "target-mismatch", slug: "pdf" },
    { kind: "orphan-on-disk", slug: "csv" },
    { kind: "missing-on-disk", slug: "b" },
    { kind: "missing-on-disk", slug: "a" },
  ];

  it("counts findings, lists kinds in a fixed order and reviews distinct sorted slugs", () => {
    expect(reconcileHeading(findings)).toBe("5 skills need attention");
    expect(reconcileHeading(findings.slice(0, 1))).toBe("1 skill needs attention");
    expect(reconcileSummary(findings)).toBe(
      "2 × missing on this device · 1 × not on the server · 1 × targets differ · 1 × files removed from disk",
    );
    expect(reviewSlugs(findings)).toEqual(["a", "b", "csv", "pdf"]);
  });
});
