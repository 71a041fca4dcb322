import { describe, expect, it } from "vitest";

import { detectConversationLocale, normalizeLocale } from "./conversation-language";

describe("detectConversationLocale", () => {
  it.each([
    ["merhaba", undefined, "tr"],
    ["Bonjour", undefined, "fr"],
    ["no thanks", undefined, "es"],
    ["var x = 1", undefined, "tr"],
    ["café con leche", undefined, "fr"],
    ["Привет", undefined, "ru"],
    ["こんにちは", undefined, "ja"],
    ["Run the tests again", "de", "de"],
    ["Run the tests again", undefined, "en"],
    ["   ", "pt-br", "pt-BR"],
    ["variable names", undefined, "en"],
  ])("%j after %j gives %s", (text, previous, tag) => {
    expect(detectConversationLocale(text, previous)).toBe(tag);
  });
});

describe("normalizeLocale", () => {
  it.each([
    ["en-us", "en-US"],
    [42, "en"],
    [undefined, "en"],
    ["FR", "fr"],
    ["de_DE", "de"],
    ["not a tag", "en"],
  ])("%j gives %s", (value, tag) => {
    expect(normalizeLocale(value)).toBe(tag);
  });
});
