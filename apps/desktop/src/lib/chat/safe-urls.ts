// Which targets of outside content (the agent's answers, release notes, attachments) the page
// draws as links and images. The page can call native commands, so anything that could run
// script or reach local files stays text.

const LINK_PROTOCOLS = new Set(["http:", "https:", "mailto:"]);

/**
 * How a link target is drawn: an in-page anchor, an outside link (opened in a new window, which
 * the shell's opener script hands to the system browser), or, for any other target
 * (javascript:, data:, file:, custom schemes, relative paths), no link at all.
 */
export function linkKind(href: string | undefined): "anchor" | "external" | "none" {
  const target = (href ?? "").trim();
  if (target.startsWith("#")) return "anchor";
  try {
    return LINK_PROTOCOLS.has(new URL(target).protocol) ? "external" : "none";
  } catch {
    return "none";
  }
}

/** Images come only from https addresses or inline image data. */
export function isSafeImageSource(src: string | undefined): boolean {
  const source = (src ?? "").trim();
  if (/^data:image\//i.test(source)) return true;
  try {
    return new URL(source).protocol === "https:";
  } catch {
    return false;
  }
}
