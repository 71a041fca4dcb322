import { describe, expect, it } from "vitest";

import { coerceCustomMode, coerceGeneratedDraft, serializeCustomModeDraft } from "./custom-modes";

describe("custom mode records", () => {
  it("reads a mode with defaults and refuses one without id, name or icon", () => {
    expect(
      coerceCustomMode({ id: "m1", name: "Reviewer", icon: "eye", allowedTools: ["read_file", 3], temperature: "hot" }),
    ).toEqual({
      id: "m1",
      name: "Reviewer",
      icon: "eye",
      description: "",
      systemPrompt: "",
      allowedTools: ["read_file"],
      deniedTools: [],
      autoApprove: [],
      isBuiltIn: false,
      isPublic: false,
    });
    expect(coerceCustomMode({ id: "m1", name: "Reviewer", icon: "" })).toBeNull();
    expect(coerceCustomMode([{ id: "m1", name: "R", icon: "eye" }])).toBeNull();
  });

  it("reads a generated draft's settings from its config and needs a system prompt", () => {
    expect(
      coerceGeneratedDraft({ name: "N", icon: "i", systemPrompt: "p", config: { deniedTools: ["x"], maxTokens: 900 } }),
    ).toMatchObject({ deniedTools: ["x"], maxTokens: 900, autoApprove: [], isPublic: false, description: "" });
    expect(coerceGeneratedDraft({ name: "N", icon: "i" })).toBeNull();
  });

  it("serializes a draft in order without absent values", () => {
    const data = serializeCustomModeDraft({
      name: "N",
      icon: "i",
      description: "",
      systemPrompt: "p",
      allowedTools: [],
      deniedTools: [],
      temperature: 0.2,
      autoApprove: [],
      isPublic: false,
    });
    expect(Object.keys(data)).toEqual([
      "name",
      "icon",
      "description",
      "systemPrompt",
      "allowedTools",
      "deniedTools",
      "temperature",
      "autoApprove",
      "isPublic",
    ]);
  });
});
