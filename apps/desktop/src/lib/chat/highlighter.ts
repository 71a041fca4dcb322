// The one syntax highlighter of the window: Shiki's core with the JavaScript regular-expression
// engine (no WebAssembly), the code-block languages and one theme. Every module is imported on
// first use, so none of it weighs on the first paint.
import type { HighlighterCore, ThemedToken } from "shiki/core";

import type { HighlightLang } from "./code-fence";

export const HIGHLIGHT_THEME = "github-dark-dimmed";

let shared: Promise<HighlighterCore> | null = null;

async function createHighlighter(): Promise<HighlighterCore> {
  const [{ createHighlighterCore }, { createJavaScriptRegexEngine }] = await Promise.all([
    import("shiki/core"),
    import("shiki/engine/javascript"),
  ]);
  return createHighlighterCore({
    // With the newer regular-expression targets (picked by "auto" in V8 and WebKit alike, shiki
    // 4.6) the TypeScript grammar swallows the rest of a line into one token; the ES2018 target
    // (the "u" flag only) tokenises it correctly in both.
    engine: createJavaScriptRegexEngine({ target: "ES2018" }),
    themes: [import("shiki/themes/github-dark-dimmed.mjs")],
    langs: [
      import("shiki/langs/typescript.mjs"),
      import("shiki/langs/tsx.mjs"),
      import("shiki/langs/javascript.mjs"),
      import("shiki/langs/jsx.mjs"),
      import("shiki/langs/rust.mjs"),
      import("shiki/langs/python.mjs"),
      import("shiki/langs/go.mjs"),
      import("shiki/langs/java.mjs"),
      import("shiki/langs/kotlin.mjs"),
      import("shiki/langs/sql.mjs"),
      import("shiki/langs/bash.mjs"),
      import("shiki/langs/json.mjs"),
      import("shiki/langs/yaml.mjs"),
      import("shiki/langs/html.mjs"),
      import("shiki/langs/css.mjs"),
      import("shiki/langs/markdown.mjs"),
      import("shiki/langs/dart.mjs"),
      import("shiki/langs/swift.mjs"),
    ],
  });
}

/** The shared highlighter, created on first use; a failed creation is retried on the next call. */
export function getHighlighter(): Promise<HighlighterCore> {
  if (shared === null) {
    shared = createHighlighter();
    shared.catch(() => {
      shared = null;
    });
  }
  return shared;
}

/**
 * The code as coloured tokens, one list per line; plain text stays one token per line.
 * `tokenizeTimeLimit` caps the milliseconds spent on one line (Shiki's default 500; 0 for none):
 * past it the rest of the line stays one uncoloured token, which can happen on a loaded machine
 * while the grammar's expressions are compiled on first use.
 */
export async function highlightCode(
  code: string,
  lang: HighlightLang | "text",
  { tokenizeTimeLimit }: { tokenizeTimeLimit?: number } = {},
): Promise<ThemedToken[][]> {
  const highlighter = await getHighlighter();
  return highlighter.codeToTokensBase(code, {
    lang,
    theme: HIGHLIGHT_THEME,
    ...(tokenizeTimeLimit === undefined ? {} : { tokenizeTimeLimit }),
  });
}
