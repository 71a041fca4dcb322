import { afterEach, describe, expect, it } from "vitest";

import { buildFixPromptForPreviewError, useMobilePreviewErrorStore } from "./mobile-preview-error-store";

const store = () => useMobilePreviewErrorStore.getState();
const event = (fingerprint: string, message = "m", detectedAt = 1) => ({
  projectRoot: "/w/app",
  detectedAt,
  error: { kind: "TypeError", message, stack: [], fingerprint },
});

afterEach(() => {
  useMobilePreviewErrorStore.setState(useMobilePreviewErrorStore.getInitialState(), true);
});

describe("preview error store", () => {
  it("counts a repeated fingerprint in place with the newer error", () => {
    store().ingest(event("a", "old", 1));
    store().ingest(event("b"));
    store().ingest(event("a", "new", 9));
    expect(store().errors.map((e) => [e.error.fingerprint, e.occurrences, e.error.message, e.lastSeenAt])).toEqual([
      ["a", 2, "new", 9],
      ["b", 1, "m", 1],
    ]);
  });

  it("keeps the four newest distinct errors and dismisses by fingerprint", () => {
    for (const f of ["a", "b", "c", "d", "e"]) store().ingest(event(f));
    expect(store().errors.map((e) => e.error.fingerprint)).toEqual(["b", "c", "d", "e"]);
    store().dismiss("c");
    expect(store().errors.map((e) => e.error.fingerprint)).toEqual(["b", "d", "e"]);
    store().dismissAll();
    expect(store().errors).toEqual([]);
  });

  it("hands the composer draft out once", () => {
    expect(store().consumeComposerDraft()).toBe("");
    store().setComposerDraft("fix");
    expect(store().consumeComposerDraft()).toBe("fix");
    expect(store().consumeComposerDraft()).toBe("");
    store().setComposerDraft("again");
    store().ingest(event("a"));
    store().reset();
    expect(store()).toMatchObject({ errors: [], composerDraft: "" });
  });

  it("builds the fix prompt with the stack lines only when there are some", () => {
    const bare = {
      projectRoot: "/w",
      detectedAt: 1,
      error: { kind: "ReferenceError", message: "a is not defined", stack: [], fingerprint: "f" },
    };
    expect(buildFixPromptForPreviewError(bare)).toBe(
      "There is a mobile preview error in this project:\n\nReferenceError: a is not defined\n\nFix it.",
    );
    const framed = { ...bare, error: { ...bare.error, stack: ["at a (x.js:1:1)", "at b (y.js:2:2)"] } };
    expect(buildFixPromptForPreviewError(framed)).toBe(
      "There is a mobile preview error in this project:\n\nReferenceError: a is not defined\nat a (x.js:1:1)\nat b (y.js:2:2)\n\nFix it.",
    );
  });
});
