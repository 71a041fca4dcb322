import { describe, expect, it } from "vitest";

import { parsePersistedByok, serializePersistedByok } from "./byok-persistence";

describe("reading the stored key settings back", () => {
  it("keeps known providers with trimmed, checked fields and no key", () => {
    const text = JSON.stringify({
      activeProvider: "groq",
      configs: {
        nope: { model: "x" },
        groq: { model: " m ", discoveredModels: ["a", "a", " ", 5], hasKey: true, masked: "gsk_…" },
        openrouter: { baseUrl: " https://openrouter.ai/api/v1 ", customHeaders: { "X-Title": "K" } },
        mistral: { customHeaders: { " ": "v" }, model: "  " },
        together: { customHeaders: { A: 1 } },
      },
    });
    expect(parsePersistedByok(text)).toEqual({
      activeProvider: "groq",
      configs: {
        groq: { hasKey: false, model: "m", discoveredModels: ["a"] },
        openrouter: { hasKey: false, baseUrl: "https://openrouter.ai/api/v1", customHeaders: { "X-Title": "K" } },
      },
    });
  });

  it("keeps at most 200 discovered models", () => {
    const models = Array.from({ length: 250 }, (_, i) => `m${i}`);
    const read = parsePersistedByok(
      JSON.stringify({ activeProvider: null, configs: { groq: { discoveredModels: models } } }),
    );
    expect(read.configs.groq?.discoveredModels).toEqual(models.slice(0, 200));
  });

  it.each([null, "", "{", "[]", '"text"', '{"activeProvider":"nope","configs":[]}'])("reads %j as empty", (text) => {
    expect(parsePersistedByok(text)).toEqual({ activeProvider: null, configs: {} });
  });

  it("writes only the local fields of providers that have any", () => {
    const text = serializePersistedByok({
      activeProvider: "groq",
      configs: {
        groq: { hasKey: true, masked: "gsk_…", model: "m", customHeaders: {} },
        openai: { hasKey: true, masked: "sk-…" },
      },
    });
    expect(text).toBe('{"activeProvider":"groq","configs":{"groq":{"model":"m"}}}');
  });
});
