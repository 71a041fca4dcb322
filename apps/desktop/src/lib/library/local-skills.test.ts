import { describe, expect, it, vi } from "vitest";

import type { UserSkill } from "../skill-library-types";
import { localSkillSlug } from "./skill-slug";
import { LOCAL_SKILL_NOT_FOUND, removeLocalSkill, sha256Hex, validateLocalSkill } from "./local-skills";

const valid = { name: "ok", description: "d", body: "b" };

describe("validateLocalSkill", () => {
  it.each([
    [{ name: "   " }, "name", "Name is required."],
    [{ name: `${"a".repeat(64)} ` }, "name", "Name is too long (max 64)."],
    [{ name: "a.b" }, "name", "Name may only contain letters, digits, dash, underscore and spaces."],
    [{ description: " " }, "description", "Description is required."],
    [{ body: "\n" }, "body", "Body is required."],
    [{ body: "x".repeat(1_048_577) }, "body", "Body exceeds 1 MB limit."],
  ] as const)("%o → %s: %s", (change, field, message) => {
    expect(validateLocalSkill({ ...valid, ...change })[field]).toBe(message);
  });

  it("accepts a name of 64 characters and a body of exactly 1 MB", () => {
    expect(
      validateLocalSkill({ name: "My_Skill-2 x".padEnd(64, "a"), description: "d", body: "x".repeat(1_048_576) }),
    ).toEqual({ name: null, description: null, body: null });
  });
});

describe("local skill slug and hash", () => {
  it.each([
    ["My_Skill  2", "my-skill-2"],
    ["--a--", "a"],
    ["My Skill", "my-skill"],
    ["_ -", ""],
  ])("%j → %j", (name, slug) => expect(localSkillSlug(name)).toBe(slug));

  it("hashes the UTF-8 bytes with SHA-256", async () => {
    expect(await sha256Hex("abc")).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    expect(await sha256Hex("é")).toBe("4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c");
  });
});

describe("removeLocalSkill", () => {
  const skill: UserSkill = {
    id: "us1",
    registryEntryId: null,
    localName: "My Skill",
    installedTargets: ["own", "codex"],
    installedAt: "",
    installedVersion: "1",
  };

  function deps(answer: boolean, localSkills = [skill]) {
    return {
      localSkills,
      setError: vi.fn(),
      confirm: vi.fn((_question: string) => answer),
      uninstall: vi.fn(() => Promise.resolve()),
    };
  }

  it("asks, then uninstalls under the slug the save wrote", async () => {
    const d = deps(true);
    await removeLocalSkill("us1", d);
    expect(d.confirm).toHaveBeenCalledWith(
      'Remove "My Skill"? The skill files will be deleted from every installed target. This can\'t be undone.',
    );
    expect(d.uninstall).toHaveBeenCalledWith(null, "us1", "my-skill", ["own", "codex"]);
  });

  it("does nothing when the user declines, and passes an empty slug for a nameless skill", async () => {
    const declined = deps(false);
    await removeLocalSkill("us1", declined);
    expect(declined.uninstall).not.toHaveBeenCalled();

    const nameless = deps(true, [{ ...skill, localName: undefined }]);
    await removeLocalSkill("us1", nameless);
    expect(nameless.confirm.mock.calls[0]?.[0]).toMatch(/^Remove "this skill"\?/);
    expect(nameless.uninstall).toHaveBeenCalledWith(null, "us1", "", ["own", "codex"]);
  });

  it("reports a skill gone from the store", async () => {
    const d = deps(true, []);
    await removeLocalSkill("us1", d);
    expect(d.setError).toHaveBeenCalledWith(LOCAL_SKILL_NOT_FOUND);
    expect(d.confirm).not.toHaveBeenCalled();
  });

  it("swallows the uninstall flow's rejection, which the flow already shows", async () => {
    const d = { ...deps(true), uninstall: vi.fn(() => Promise.reject(new Error("boom"))) };
    await expect(removeLocalSkill("us1", d)).resolves.toBeUndefined();
  });
});
