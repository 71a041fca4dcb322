// The Markdown renderer proper, loaded on demand with Streamdown, its math and CJK plug-ins,
// KaTeX's style sheet and the sanitiser, so the first paint carries none of them.
import "katex/dist/katex.min.css";

import { cjk } from "@streamdown/cjk";
import { math } from "@streamdown/math";
import type { ComponentProps, ReactNode } from "react";
import rehypeRaw from "rehype-raw";
import rehypeSanitize, { defaultSchema, type Options as SanitizeSchema } from "rehype-sanitize";
import { Streamdown, type Components } from "streamdown";

import { parseFenceMeta, readCodeFenceProps } from "../../lib/chat/code-fence";
import { isSafeImageSource, linkKind } from "../../lib/chat/safe-urls";
import { CodeBlock } from "./CodeBlock";

// The GitHub schema already drops script, iframe, object, embed, form, meta, event handlers and
// unsafe URL protocols; it keeps the fence meta on code and lets inline image data reach the
// image renderer, which admits only image types.
const SANITIZE_SCHEMA: SanitizeSchema = {
  ...defaultSchema,
  attributes: { ...defaultSchema.attributes, code: [...(defaultSchema.attributes?.["code"] ?? []), "metastring"] },
  protocols: { ...defaultSchema.protocols, src: [...(defaultSchema.protocols?.["src"] ?? []), "data"] },
};

const REHYPE_PLUGINS: ComponentProps<typeof Streamdown>["rehypePlugins"] = [
  rehypeRaw,
  [rehypeSanitize, SANITIZE_SCHEMA],
];
const PLUGINS = { math, cjk };

interface HastNode {
  type: string;
  tagName?: string;
  value?: string;
  properties?: Record<string, unknown>;
  data?: { meta?: unknown };
  children?: HastNode[];
}

const textOf = (node: HastNode): string =>
  node.type === "text" ? (node.value ?? "") : (node.children ?? []).map(textOf).join("");

function classNameOf(node: HastNode): string {
  const value = node.properties?.["className"];
  return Array.isArray(value) ? value.join(" ") : typeof value === "string" ? value : "";
}

/** A fenced block (a code element inside pre), with or without a language, is a code block. */
function FencedBlock({ node, children }: { node?: HastNode; children?: ReactNode }) {
  const code = node?.children?.find((child) => child.type === "element" && child.tagName === "code");
  if (code === undefined) return <pre>{children}</pre>;
  const text = textOf(code).replace(/\n$/, "");
  const { rawLang, rawMeta } = readCodeFenceProps({ className: classNameOf(code), node: code });
  const meta = parseFenceMeta(rawLang, rawMeta);
  return <CodeBlock code={text} lang={meta.lang} filename={meta.filename} highlightLines={meta.highlightLines} />;
}

const COMPONENTS: Components = {
  pre: FencedBlock as Components["pre"],
  code: ({ children }) => (
    <code className="rounded bg-surface-4 px-1 py-0.5 font-mono text-[12.5px] text-amber-300">{children}</code>
  ),
  a: ({ href, children }) => {
    const kind = linkKind(href);
    if (kind === "none") return <span>{children}</span>;
    return (
      <a
        href={href?.trim()}
        {...(kind === "external" ? { target: "_blank", rel: "noreferrer" } : {})}
        className="text-amber-300 underline underline-offset-2 hover:text-amber-200"
      >
        {children}
      </a>
    );
  },
  img: ({ src, alt }) =>
    typeof src === "string" && isSafeImageSource(src) ? (
      <img src={src} alt={alt} className="max-w-full rounded" />
    ) : (
      <>{alt ?? ""}</>
    ),
};

export default function MarkdownBody({ children }: { children: string }) {
  return (
    <Streamdown
      mode="streaming"
      plugins={PLUGINS}
      rehypePlugins={REHYPE_PLUGINS}
      components={COMPONENTS}
      className="space-y-2 text-sm leading-relaxed text-neutral-200"
    >
      {children}
    </Streamdown>
  );
}
