import type { ReactNode } from "react";

import { parseMarkdown, type Block, type Inline } from "../lib/chat/markdown";

const LINK_PROTOCOLS = new Set(["http:", "https:", "mailto:"]);

/**
 * How a link target is drawn: an in-page anchor, an outside link (opened in a new window, which
 * the shell's opener script hands to the system browser), or, for any other target
 * (javascript:, data:, file:, custom schemes, relative paths), no link at all.
 */
export function linkKind(href: string): "anchor" | "external" | "none" {
  const target = href.trim();
  if (target.startsWith("#")) return "anchor";
  try {
    return LINK_PROTOCOLS.has(new URL(target).protocol) ? "external" : "none";
  } catch {
    return "none";
  }
}

function renderInline(nodes: Inline[]): ReactNode[] {
  return nodes.map((node, index) => {
    switch (node.kind) {
      case "text":
        return node.text;
      case "code":
        return (
          <code key={index} className="rounded bg-surface-4 px-1 py-0.5 font-mono text-[12.5px] text-amber-300">
            {node.text}
          </code>
        );
      case "strong":
        return <strong key={index}>{renderInline(node.children)}</strong>;
      case "em":
        return <em key={index}>{renderInline(node.children)}</em>;
      case "image":
        return node.alt;
      case "link": {
        const kind = linkKind(node.href);
        if (kind === "none") return <span key={index}>{renderInline(node.children)}</span>;
        return (
          <a
            key={index}
            href={node.href.trim()}
            {...(kind === "external" ? { target: "_blank", rel: "noreferrer" } : {})}
            className="text-amber-300 underline underline-offset-2 hover:text-amber-200"
          >
            {renderInline(node.children)}
          </a>
        );
      }
    }
    return null;
  });
}

const HEADING_TAGS = ["h1", "h2", "h3", "h4", "h5", "h6"] as const;
const HEADING_SIZES = ["text-lg", "text-base"];

function renderBlocks(blocks: Block[]): ReactNode[] {
  return blocks.map((block, index) => {
    switch (block.kind) {
      case "heading": {
        const Tag = HEADING_TAGS[block.level - 1] ?? "h6";
        return (
          <Tag key={index} className={`font-semibold text-neutral-100 ${HEADING_SIZES[block.level - 1] ?? "text-sm"}`}>
            {renderInline(block.children)}
          </Tag>
        );
      }
      case "paragraph":
        return <p key={index}>{renderInline(block.children)}</p>;
      case "code":
        return (
          <pre
            key={index}
            className="overflow-x-auto rounded-md bg-surface-0 p-3 font-mono text-[12.5px] leading-relaxed"
          >
            <code>{block.text}</code>
          </pre>
        );
      case "list": {
        const items = block.items.map((item, itemIndex) => <li key={itemIndex}>{renderBlocks(item)}</li>);
        return block.ordered ? (
          <ol key={index} start={block.start} className="list-decimal space-y-1 pl-5">
            {items}
          </ol>
        ) : (
          <ul key={index} className="list-disc space-y-1 pl-5">
            {items}
          </ul>
        );
      }
      case "quote":
        return (
          <blockquote key={index} className="border-l-2 border-neutral-700 pl-3 text-neutral-400">
            {renderBlocks(block.children)}
          </blockquote>
        );
      case "rule":
        return <hr key={index} className="border-neutral-800" />;
    }
    return null;
  });
}

/**
 * A Markdown text as formatted content in the chat's prose styling. Only http, https and mailto
 * targets and in-page anchors become links; raw HTML stays text and images show their alt text.
 */
export function MarkdownRenderer({ children }: { children: string }) {
  return (
    <div className="space-y-2 text-sm leading-relaxed text-neutral-200">{renderBlocks(parseMarkdown(children))}</div>
  );
}
