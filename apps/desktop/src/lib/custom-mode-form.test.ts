import { describe, expect, it } from "vitest";

import { draftFromForm, formFromDraft, validateCustomModeForm } from "./custom-mode-form";

const valid = { ...formFromDraft(null), name: "Reviewer", systemPrompt: "Review." };

describe("custom mode form", () => {
  it.each([
    [{ name: " " }, "Mode name is required."],
    [{ icon: "" }, "Icon is required."],
    [{ systemPrompt: "  " }, "System prompt is required."],
    [{ temperature: "3" }, "Temperature must be between 0 and 2."],
    [{ temperature: "abc" }, "Temperature must be between 0 and 2."],
    [{ maxTokens: "99" }, "Max tokens must be between 100 and 32000."],
    [{ temperature: "", maxTokens: "" }, null],
    [{ temperature: "0.2", maxTokens: "4096" }, null],
  ])("%j gives %j", (change, message) => {
    expect(validateCustomModeForm({ ...valid, ...change })).toBe(message);
  });

  it("makes a draft with trimmed texts, split tool lists and no blank numbers", () => {
    const draft = draftFromForm({
      ...valid,
      name: " Reviewer ",
      preferredModel: " ",
      systemPrompt: " keep as typed ",
      allowedTools: "read_file, , list_files ",
      temperature: "",
      maxTokens: "4096",
    });
    expect(draft).toEqual({
      name: "Reviewer",
      icon: "sparkles",
      description: "",
      systemPrompt: " keep as typed ",
      allowedTools: ["read_file", "list_files"],
      deniedTools: [],
      autoApprove: [],
      isPublic: false,
      maxTokens: 4096,
    });
    expect(draft).not.toHaveProperty("temperature");
  });
});
