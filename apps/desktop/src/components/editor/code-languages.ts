// The editor's language by file extension. Each language pack is its own dynamic import, so a
// pack is fetched only when a file of its language is first opened.
import type { Extension } from "@codemirror/state";

import { extensionOf } from "../../lib/workspace/editor-format";

export interface CodeLanguage {
  /** Names the language: the editing surface is rebuilt when it changes. */
  id: string;
  load: () => Promise<Extension>;
}

const javascript = (id: string, config: { typescript?: boolean; jsx?: boolean }): CodeLanguage => ({
  id,
  load: () => import("@codemirror/lang-javascript").then((m) => m.javascript(config)),
});
const html: CodeLanguage = { id: "html", load: () => import("@codemirror/lang-html").then((m) => m.html()) };
const css: CodeLanguage = { id: "css", load: () => import("@codemirror/lang-css").then((m) => m.css()) };
const markdown: CodeLanguage = {
  id: "markdown",
  load: () => import("@codemirror/lang-markdown").then((m) => m.markdown()),
};
const java: CodeLanguage = { id: "java", load: () => import("@codemirror/lang-java").then((m) => m.java()) };
const xml: CodeLanguage = { id: "xml", load: () => import("@codemirror/lang-xml").then((m) => m.xml()) };
const yaml: CodeLanguage = { id: "yaml", load: () => import("@codemirror/lang-yaml").then((m) => m.yaml()) };
const js = javascript("javascript", {});

const LANGUAGES: Readonly<Record<string, CodeLanguage>> = {
  ts: javascript("typescript", { typescript: true }),
  tsx: javascript("tsx", { typescript: true, jsx: true }),
  js,
  mjs: js,
  cjs: js,
  jsx: javascript("jsx", { jsx: true }),
  json: { id: "json", load: () => import("@codemirror/lang-json").then((m) => m.json()) },
  html,
  htm: html,
  css,
  scss: css,
  less: css,
  md: markdown,
  mdx: markdown,
  py: { id: "python", load: () => import("@codemirror/lang-python").then((m) => m.python()) },
  rs: { id: "rust", load: () => import("@codemirror/lang-rust").then((m) => m.rust()) },
  sql: { id: "sql", load: () => import("@codemirror/lang-sql").then((m) => m.sql()) },
  java,
  kt: java,
  kts: java,
  php: { id: "php", load: () => import("@codemirror/lang-php").then((m) => m.php()) },
  xml,
  svg: xml,
  yaml,
  yml: yaml,
};

/** The language of a file name by its lower-cased extension; null for none. */
export function languageOf(name: string): CodeLanguage | null {
  const extension = extensionOf(name);
  return Object.hasOwn(LANGUAGES, extension) ? (LANGUAGES[extension] ?? null) : null;
}
