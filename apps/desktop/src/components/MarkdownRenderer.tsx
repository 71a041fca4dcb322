import { lazy, Suspense } from "react";

// Streamdown, KaTeX and the highlighter arrive with this module on first use.
const MarkdownBody = lazy(() => import("./chat/MarkdownBody"));

/**
 * A Markdown text (an answer, release notes) as formatted content. Only http, https and mailto
 * targets and in-page anchors become links, images only from https or inline image data, and raw
 * HTML passes a sanitiser. Until the renderer has loaded, the text shows as it is.
 */
export function MarkdownRenderer({ children }: { children: string }) {
  return (
    <Suspense fallback={<div className="text-sm leading-relaxed whitespace-pre-wrap text-neutral-200">{children}</div>}>
      <MarkdownBody>{children}</MarkdownBody>
    </Suspense>
  );
}
