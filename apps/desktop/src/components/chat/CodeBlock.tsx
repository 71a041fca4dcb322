import { memo, useEffect, useMemo, useState } from "react";
import type { ThemedToken } from "shiki/core";

import { useApplyCodeBlock } from "../../hooks/use-apply-code-block";
import { useCopiedFlag } from "../../hooks/use-copied-flag";
import {
  COLLAPSE_ABOVE_LINES,
  COLLAPSED_LINES,
  codeBlockLabel,
  countLines,
  isDiffLang,
  normalizeLang,
  parseDiffBlock,
  type DiffLineKind,
  type HighlightLang,
} from "../../lib/chat/code-fence";
import { highlightCode } from "../../lib/chat/highlighter";
import { pluralize } from "../../lib/display-labels";
import { CheckIcon } from "../icons";

export interface CodeBlockProps {
  code: string;
  lang?: string;
  filename?: string;
  highlightLines?: number[];
}

const LINE_CLASSES = "min-h-[1.6em] px-3";
const HIGHLIGHTED_LINE = "bg-[rgba(251,191,36,0.10)]";

const DIFF_LINE_CLASSES: Record<DiffLineKind, string> = {
  add: "bg-emerald-500/10 text-emerald-200",
  remove: "bg-red-500/10 text-red-200",
  hunk: "text-sky-300",
  meta: "text-neutral-500",
  context: "text-neutral-300",
};

const HighlightedBody = memo(function HighlightedBody({
  code,
  lang,
  highlightLines,
}: {
  code: string;
  lang: HighlightLang | "text";
  highlightLines: readonly number[] | undefined;
}) {
  // Tokens belong to the code and language they were made for; older ones are not shown.
  const [highlighted, setHighlighted] = useState<{ code: string; lang: string; tokens: ThemedToken[][] } | null>(null);
  useEffect(() => {
    let live = true;
    highlightCode(code, lang).then(
      (tokens) => live && setHighlighted({ code, lang, tokens }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [code, lang]);
  const tokens =
    highlighted !== null && highlighted.code === code && highlighted.lang === lang ? highlighted.tokens : null;
  const marked = new Set(highlightLines ?? []);
  // Until the highlighter is ready (or when it failed) the lines show as plain text.
  const lines: ThemedToken[][] = tokens ?? code.split("\n").map((content) => [{ content, offset: 0 }]);
  return (
    <>
      {lines.map((line, index) => (
        <div key={index} className={`${LINE_CLASSES} ${marked.has(index + 1) ? HIGHLIGHTED_LINE : ""}`}>
          {line.map((token, tokenIndex) => (
            <span key={tokenIndex} style={token.color !== undefined ? { color: token.color } : undefined}>
              {token.content}
            </span>
          ))}
        </div>
      ))}
    </>
  );
});

const DiffBody = memo(function DiffBody({ code, limit }: { code: string; limit: number | null }) {
  const lines = parseDiffBlock(code);
  return (
    <>
      {(limit === null ? lines : lines.slice(0, limit)).map((line, index) => (
        <div key={index} data-diff={line.kind} className={`${LINE_CLASSES} ${DIFF_LINE_CLASSES[line.kind]}`}>
          {line.text}
        </div>
      ))}
    </>
  );
});

function ApplyButton({ filename, code }: { filename: string; code: string }) {
  const { applyToFile, canApply, state, error } = useApplyCodeBlock();
  if (!canApply) return null;
  const text = { idle: "Apply", applying: "Applying…", applied: "Applied", error: "Apply failed" }[state];
  const tone = state === "applied" ? "text-emerald-300" : state === "error" ? "text-red-300" : "";
  return (
    <button
      type="button"
      disabled={state === "applying"}
      title={error ?? `Write contents to ${filename}`}
      onClick={() => void applyToFile(filename, code)}
      className={`rounded px-2 py-0.5 hover:bg-surface-4 disabled:opacity-60 ${tone}`}
    >
      {text}
    </button>
  );
}

/** A fenced code block of an answer: header with label and actions, then the code or diff. */
export const CodeBlock = memo(function CodeBlock({ code, lang, filename, highlightLines }: CodeBlockProps) {
  const normalized = normalizeLang(lang);
  const diff = isDiffLang(lang);
  const lineCount = countLines(code);
  const collapsible = lineCount > COLLAPSE_ABOVE_LINES;
  const [collapsed, setCollapsed] = useState(collapsible);
  const [wrap, setWrap] = useState(false);
  const { copied, copy } = useCopiedFlag();

  // A block that shrank to a short one expands (and stays so if it grows again).
  if (!collapsible && collapsed) setCollapsed(false);

  const shown = collapsible && collapsed;
  const body = code.endsWith("\n") ? code.slice(0, -1) : code;
  const visible = useMemo(() => (shown ? body.split("\n").slice(0, COLLAPSED_LINES).join("\n") : body), [body, shown]);
  const hidden = lineCount - COLLAPSED_LINES;

  return (
    <figure className="my-2 overflow-hidden rounded-md border border-neutral-800 bg-surface-0">
      <figcaption className="flex items-center gap-2 border-b border-neutral-800 px-3 py-1.5 text-xs text-neutral-400">
        <span className="min-w-0 flex-1 truncate">
          <span className="font-medium text-neutral-300">{codeBlockLabel(lang)}</span>
          {filename !== undefined && <span> · {filename}</span>}
          <span className="ml-2 text-neutral-500">{pluralize(lineCount, "line")}</span>
        </span>
        <button
          type="button"
          aria-label={wrap ? "Disable line wrap" : "Enable line wrap"}
          title={wrap ? "No wrap" : "Wrap lines"}
          aria-pressed={wrap}
          onClick={() => setWrap((on) => !on)}
          className="rounded px-2 py-0.5 hover:bg-surface-4"
        >
          {wrap ? "No wrap" : "Wrap"}
        </button>
        <button
          type="button"
          title="Copy code"
          onClick={() => copy(code)}
          className="flex items-center gap-1 rounded px-2 py-0.5 hover:bg-surface-4"
        >
          {copied && <CheckIcon className="size-3" />}
          {copied ? "Copied" : "Copy"}
        </button>
        {filename !== undefined && <ApplyButton filename={filename} code={code} />}
      </figcaption>
      <pre
        className={`py-2 font-mono text-[12.5px] leading-[1.6] ${
          wrap ? "break-words whitespace-pre-wrap" : "overflow-x-auto whitespace-pre"
        }`}
      >
        <code className="block min-w-fit">
          {diff ? (
            <DiffBody code={code} limit={shown ? COLLAPSED_LINES : null} />
          ) : (
            <HighlightedBody code={visible} lang={normalized} highlightLines={highlightLines} />
          )}
        </code>
      </pre>
      {collapsible && (
        <button
          type="button"
          onClick={() => setCollapsed((value) => !value)}
          className="w-full border-t border-neutral-800 py-1.5 text-xs text-neutral-400 hover:bg-surface-3"
        >
          {collapsed ? `Show ${hidden} more ${hidden === 1 ? "line" : "lines"}` : "Collapse"}
        </button>
      )}
    </figure>
  );
});
