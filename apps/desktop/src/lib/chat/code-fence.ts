// Fenced code blocks of the agent's answers: the info string's language, file name and
// highlighted lines, the language set of the highlighter with its labels, line counts and the
// line classes of diff blocks.

export interface CodeFenceMeta {
  lang: string;
  filename?: string;
  highlightLines?: number[];
}

export type DiffLineKind = "add" | "remove" | "hunk" | "meta" | "context";

export interface DiffLine {
  kind: DiffLineKind;
  text: string;
}

export const LANGS = [
  "typescript",
  "tsx",
  "javascript",
  "jsx",
  "rust",
  "python",
  "go",
  "java",
  "kotlin",
  "sql",
  "bash",
  "json",
  "yaml",
  "html",
  "css",
  "markdown",
  "dart",
  "swift",
] as const;

export type HighlightLang = (typeof LANGS)[number];

const LANG_ALIASES: Record<string, HighlightLang> = {
  ts: "typescript",
  js: "javascript",
  py: "python",
  sh: "bash",
  shell: "bash",
};

const LANG_LABEL: Record<string, string> = {
  typescript: "TypeScript",
  tsx: "TSX",
  javascript: "JavaScript",
  jsx: "JSX",
  rust: "Rust",
  python: "Python",
  go: "Go",
  java: "Java",
  kotlin: "Kotlin",
  sql: "SQL",
  bash: "Shell",
  json: "JSON",
  yaml: "YAML",
  html: "HTML",
  css: "CSS",
  markdown: "Markdown",
  dart: "Dart",
  diff: "Diff",
  text: "Plain text",
};

/** Code blocks of more lines than this start collapsed. */
export const COLLAPSE_ABOVE_LINES = 24;
/** Lines a collapsed block shows. */
export const COLLAPSED_LINES = 16;

function isHighlightLang(value: string): value is HighlightLang {
  return (LANGS as readonly string[]).includes(value);
}

export function normalizeLang(lang?: string): HighlightLang | "text" {
  const lower = (lang ?? "").toLowerCase();
  if (isHighlightLang(lower)) return lower;
  return LANG_ALIASES[lower] ?? "text";
}

export const isDiffLang = (lang?: string): boolean => (lang ?? "").toLowerCase() === "diff";

/** The header label of a block: its language's label, else the language as written. */
export function codeBlockLabel(lang?: string): string {
  if (isDiffLang(lang)) return "Diff";
  const normalized = normalizeLang(lang);
  return LANG_LABEL[normalized] ?? lang ?? normalized;
}

export function countLines(code: string): number {
  if (code === "") return 0;
  return (code.endsWith("\n") ? code.slice(0, -1) : code).split("\n").length;
}

const TITLE = /title\s*=\s*(?:"([^"]*)"|'([^']*)')/;
const LINE_GROUP = /\{([\d,\s-]*)\}/;

function parseLineGroup(group: string): number[] {
  const lines = new Set<number>();
  for (const part of group.split(",")) {
    const range = /^\s*(\d+)\s*-\s*(\d+)\s*$/.exec(part);
    if (range !== null) {
      const from = Number(range[1]);
      const to = Number(range[2]);
      for (let line = from; line <= to; line++) lines.add(line);
      continue;
    }
    const single = /^\s*(\d+)\s*$/.exec(part);
    if (single !== null) lines.add(Number(single[1]));
  }
  return [...lines].sort((a, b) => a - b);
}

export function parseFenceMeta(rawLang?: string, rawMeta?: string): CodeFenceMeta {
  const hasLang = rawLang !== undefined && rawLang !== "";
  const hasMeta = rawMeta !== undefined && rawMeta.trim() !== "";
  if (!hasLang && !hasMeta) return { lang: "text" };

  const meta: CodeFenceMeta = { lang: "text" };
  let lang = rawLang ?? "";
  const colon = lang.indexOf(":");
  if (colon > 0) {
    const filename = lang.slice(colon + 1).trim();
    if (filename !== "") meta.filename = filename;
    lang = lang.slice(0, colon);
  }
  lang = lang.toLowerCase();
  meta.lang = lang === "" ? "text" : lang;

  let rest = (rawMeta ?? "").trim();
  const title = TITLE.exec(rest);
  if (title !== null) {
    meta.filename = title[1] ?? title[2] ?? "";
    rest = rest.replace(title[0], "");
  }
  const group = LINE_GROUP.exec(rest);
  if (group !== null) {
    const lines = parseLineGroup(group[1] ?? "");
    if (lines.length > 0) meta.highlightLines = lines;
    rest = rest.replace(group[0], "");
  }
  rest = rest.trim();
  if (meta.filename === undefined && rest !== "" && /[./\\]/.test(rest) && !/\s/.test(rest)) {
    meta.filename = rest;
  }
  return meta;
}

/** The language and meta of a fenced block, from the properties the Markdown renderer passes. */
export function readCodeFenceProps(props: {
  className?: string;
  node?: { data?: { meta?: unknown }; properties?: Record<string, unknown> };
}): { rawLang?: string; rawMeta?: string } {
  const result: { rawLang?: string; rawMeta?: string } = {};
  const lang = /(?:^|\s)language-(\S+)/.exec(props.className ?? "")?.[1];
  if (lang !== undefined) result.rawLang = lang;
  const fromData = props.node?.data?.meta;
  const fromProperty = props.node?.properties?.["metastring"];
  const meta = typeof fromData === "string" ? fromData : typeof fromProperty === "string" ? fromProperty : undefined;
  if (meta !== undefined) result.rawMeta = meta;
  return result;
}

export function classifyDiffLine(text: string): DiffLine {
  if (text.startsWith("@@")) return { kind: "hunk", text };
  if (text.startsWith("+++") || text.startsWith("---") || text.startsWith("diff ")) return { kind: "meta", text };
  if (text.startsWith("+")) return { kind: "add", text };
  if (text.startsWith("-")) return { kind: "remove", text };
  return { kind: "context", text };
}

export function parseDiffBlock(source: string): DiffLine[] {
  const lines = source.split("\n");
  if (lines.at(-1) === "") lines.pop();
  return lines.map(classifyDiffLine);
}
