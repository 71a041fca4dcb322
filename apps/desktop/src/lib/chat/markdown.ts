// A small Markdown reader: the common block and inline constructs (headings, paragraphs, lists,
// block quotes, fenced code, rules; code spans, strong and emphasis, links) as a tree that the
// renderer turns into elements. Raw HTML is not interpreted: it stays text.

export type Inline =
  | { kind: "text"; text: string }
  | { kind: "code"; text: string }
  | { kind: "strong"; children: Inline[] }
  | { kind: "em"; children: Inline[] }
  | { kind: "link"; href: string; children: Inline[] }
  | { kind: "image"; alt: string };

export type Block =
  | { kind: "heading"; level: number; children: Inline[] }
  | { kind: "paragraph"; children: Inline[] }
  | { kind: "code"; lang: string; text: string }
  | { kind: "list"; ordered: boolean; start: number; items: Block[][] }
  | { kind: "quote"; children: Block[] }
  | { kind: "rule" };

const FENCE = /^ {0,3}(`{3,}|~{3,})\s*([^\s`]*)/;
const HEADING = /^ {0,3}(#{1,6})(?:[ \t]+(.*))?$/;
const RULE = /^ {0,3}([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
const QUOTE = /^ {0,3}> ?(.*)$/;
const LIST_ITEM = /^( {0,3})([-*+]|\d{1,9}[.)])([ \t]+(.*))?$/;

const isBlank = (line: string) => line.trim() === "";
const indentOf = (line: string) => line.length - line.trimStart().length;

function startsBlock(line: string): boolean {
  return FENCE.test(line) || HEADING.test(line) || RULE.test(line) || QUOTE.test(line) || LIST_ITEM.test(line);
}

/** The blocks of a Markdown text. */
export function parseMarkdown(text: string): Block[] {
  return parseBlocks(text.replace(/\r\n?/g, "\n").split("\n"));
}

function parseBlocks(lines: string[]): Block[] {
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i] ?? "";
    if (isBlank(line)) {
      i += 1;
      continue;
    }
    const fence = FENCE.exec(line);
    if (fence !== null) {
      const marker = fence[1] ?? "```";
      const closing = new RegExp(`^ {0,3}${marker[0] === "`" ? "`" : "~"}{${marker.length},}\\s*$`);
      const body: string[] = [];
      i += 1;
      while (i < lines.length && !closing.test(lines[i] ?? "")) body.push(lines[i++] ?? "");
      i += 1;
      blocks.push({ kind: "code", lang: fence[2] ?? "", text: body.join("\n") });
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading !== null) {
      const content = (heading[2] ?? "").replace(/[ \t]+#+[ \t]*$/, "").replace(/^#+[ \t]*$/, "");
      blocks.push({ kind: "heading", level: (heading[1] ?? "#").length, children: parseInline(content.trim()) });
      i += 1;
      continue;
    }
    if (RULE.test(line)) {
      blocks.push({ kind: "rule" });
      i += 1;
      continue;
    }
    if (QUOTE.test(line)) {
      const body: string[] = [];
      while (i < lines.length && QUOTE.test(lines[i] ?? "")) body.push(QUOTE.exec(lines[i++] ?? "")?.[1] ?? "");
      blocks.push({ kind: "quote", children: parseBlocks(body) });
      continue;
    }
    if (LIST_ITEM.test(line)) {
      i = parseList(lines, i, blocks);
      continue;
    }
    const body: string[] = [];
    while (i < lines.length && !isBlank(lines[i] ?? "") && (body.length === 0 || !startsBlock(lines[i] ?? ""))) {
      body.push((lines[i++] ?? "").trim());
    }
    blocks.push({ kind: "paragraph", children: parseInline(body.join("\n")) });
  }
  return blocks;
}

// Reads one list from `lines[start]` on into `blocks`; returns the index after it. Lines indented
// past the marker belong to the item (nested lists included); a blank line ends the list unless
// the next line is indented or is another item.
function parseList(lines: string[], start: number, blocks: Block[]): number {
  const first = LIST_ITEM.exec(lines[start] ?? "");
  const ordered = /\d/.test(first?.[2] ?? "");
  const items: Block[][] = [];
  let i = start;
  while (i < lines.length) {
    const item = LIST_ITEM.exec(lines[i] ?? "");
    if (item === null || /\d/.test(item[2] ?? "") !== ordered) break;
    const body = [item[4] ?? ""];
    i += 1;
    while (i < lines.length) {
      const line = lines[i] ?? "";
      if (isBlank(line)) {
        const next = lines[i + 1];
        if (next === undefined || indentOf(next) < 2) break;
        body.push("");
        i += 1;
        continue;
      }
      if (indentOf(line) >= 2) body.push(line.slice(Math.min(indentOf(line), 4)));
      else if (!startsBlock(line)) body.push(line);
      else break;
      i += 1;
    }
    items.push(parseBlocks(body));
    if (i < lines.length && isBlank(lines[i] ?? "")) i += 1;
  }
  const startNumber = ordered ? Number.parseInt(first?.[2] ?? "1", 10) : 1;
  blocks.push({ kind: "list", ordered, start: startNumber, items });
  return i;
}

const PUNCTUATION = /[!-/:-@[-`{-~]/;
const WORD = /[\p{L}\p{N}]/u;

/** The inline content of one block's text. */
export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let plain = "";
  const flush = () => {
    if (plain !== "") out.push({ kind: "text", text: plain });
    plain = "";
  };
  let i = 0;
  while (i < text.length) {
    const c = text[i] ?? "";
    if (c === "\\" && PUNCTUATION.test(text[i + 1] ?? "")) {
      plain += text[i + 1];
      i += 2;
      continue;
    }
    if (c === "`") {
      const run = /^`+/.exec(text.slice(i))?.[0] ?? "`";
      const end = text.indexOf(run, i + run.length);
      if (end >= 0) {
        flush();
        let code = text.slice(i + run.length, end).replace(/\n/g, " ");
        if (code.startsWith(" ") && code.endsWith(" ") && code.trim() !== "") code = code.slice(1, -1);
        out.push({ kind: "code", text: code });
        i = end + run.length;
        continue;
      }
      plain += run;
      i += run.length;
      continue;
    }
    if (c === "<") {
      const auto = /^<((?:https?:\/\/|mailto:)[^\s<>]+)>/i.exec(text.slice(i));
      if (auto !== null) {
        flush();
        out.push({ kind: "link", href: auto[1] ?? "", children: [{ kind: "text", text: auto[1] ?? "" }] });
        i += auto[0].length;
        continue;
      }
    }
    if (c === "[" || (c === "!" && text[i + 1] === "[")) {
      const link = readLink(text, c === "!" ? i + 1 : i);
      if (link !== null) {
        flush();
        if (c === "!") out.push({ kind: "image", alt: link.label });
        else out.push({ kind: "link", href: link.href, children: parseInline(link.label) });
        i = link.end;
        continue;
      }
    }
    if (c === "*" || c === "_") {
      const emphasis = readEmphasis(text, i);
      if (emphasis !== null) {
        flush();
        out.push(emphasis.node);
        i = emphasis.end;
        continue;
      }
    }
    plain += c;
    i += 1;
  }
  flush();
  return out;
}

// "[label](href)" or "[label](href "title")" at `start`; the label may hold nested brackets.
function readLink(text: string, start: number): { label: string; href: string; end: number } | null {
  let depth = 0;
  let close = -1;
  for (let j = start; j < text.length; j += 1) {
    const c = text[j];
    if (c === "\\") j += 1;
    else if (c === "[") depth += 1;
    else if (c === "]" && --depth === 0) {
      close = j;
      break;
    }
  }
  if (close < 0 || text[close + 1] !== "(") return null;
  const target = readTarget(text, close + 2);
  if (target === null) return null;
  return { label: text.slice(start + 1, close), href: target.href, end: target.end };
}

// The link target after "(" at `start`: "<href>" or an href with balanced parentheses, then an
// optional quoted title and ")".
function readTarget(text: string, start: number): { href: string; end: number } | null {
  let j = start;
  while (text[j] === " " || text[j] === "\t") j += 1;
  let href = "";
  if (text[j] === "<") {
    const end = text.indexOf(">", j);
    if (end < 0 || text.slice(j, end).includes("\n")) return null;
    href = text.slice(j + 1, end);
    j = end + 1;
  } else {
    let depth = 0;
    const from = j;
    for (; j < text.length && !/\s/.test(text[j] ?? ""); j += 1) {
      if (text[j] === "\\") j += 1;
      else if (text[j] === "(") depth += 1;
      else if (text[j] === ")" && --depth < 0) break;
    }
    href = text.slice(from, j);
  }
  const rest = /^(?:\s+("[^"]*"|'[^']*'))?\s*\)/.exec(text.slice(j));
  return rest === null ? null : { href, end: j + rest[0].length };
}

// Strong ("**"/"__") or emphasis ("*"/"_") opening at `start`. An opener is followed by a non-space
// and a closer preceded by one; "_" never opens or closes inside a word, so snake_case stays text.
function readEmphasis(text: string, start: number): { node: Inline; end: number } | null {
  const mark = text[start] ?? "";
  const double = text[start + 1] === mark;
  const delimiter = double ? mark + mark : mark;
  const open = start + delimiter.length;
  if (/\s/.test(text[open] ?? " ")) return null;
  if (mark === "_" && WORD.test(text[start - 1] ?? "")) return null;
  for (let close = text.indexOf(delimiter, open + 1); close >= 0; close = text.indexOf(delimiter, close + 1)) {
    if (/\s/.test(text[close - 1] ?? " ")) continue;
    if (mark === "_" && WORD.test(text[close + delimiter.length] ?? "")) continue;
    // A single mark that is half of a double one does not close.
    if (!double && text[close + 1] === mark) {
      close += 1;
      continue;
    }
    const children = parseInline(text.slice(open, close));
    return { node: { kind: double ? "strong" : "em", children }, end: close + delimiter.length };
  }
  return null;
}
