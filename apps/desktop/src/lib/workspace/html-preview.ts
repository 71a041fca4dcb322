// The editor's HTML preview: the document is shown from a text source in a sandboxed frame, so
// its local references (images, styles, scripts, links) are rewritten to absolute URLs of the
// files they name inside the workspace. References that leave the workspace stay as written.
import { isNativeRuntime, localFileUrl } from "../native-bridge";

/** The frame's sandbox: scripts may run, but the document keeps an opaque origin. */
export const PREVIEW_SANDBOX = "allow-forms allow-modals allow-popups allow-scripts";

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:/;
const URL_ATTRIBUTE = /(\s)(src|href|poster)(\s*=\s*)(?:"([^"]*)"|'([^']*)')/gi;
const SRCSET_ATTRIBUTE = /(\s)(srcset)(\s*=\s*)(?:"([^"]*)"|'([^']*)')/gi;

interface Place {
  /** "/" for a POSIX root, "" for one that begins with a drive letter. */
  lead: string;
  rootSteps: string[];
  folderSteps: string[];
}

const stepsOf = (path: string): string[] => path.replaceAll("\\", "/").split("/");

/** Applies `path`'s steps to `base`: empty and "." steps vanish, ".." removes one step. */
function walk(base: readonly string[], path: string): string[] {
  const steps = [...base];
  for (const step of stepsOf(path)) {
    if (step === "" || step === ".") continue;
    if (step === "..") steps.pop();
    else steps.push(step);
  }
  return steps;
}

const beginsWith = (steps: readonly string[], prefix: readonly string[]) =>
  prefix.every((step, i) => steps[i] === step);

/** The file URL of an absolute path: each step percent-encoded, a drive letter kept. */
export function fileUrl(path: string): string {
  const slashed = path.replaceAll("\\", "/");
  const drive = /^[A-Za-z]:/.test(slashed);
  const encoded = slashed
    .split("/")
    .map((step, i) => (drive && i === 0 ? step : encodeURIComponent(step)))
    .join("/");
  return drive ? `file:///${encoded}` : `file://${encoded}`;
}

const decodeEntities = (value: string) =>
  value
    .replaceAll("&quot;", '"')
    .replaceAll("&#39;", "'")
    .replaceAll("&lt;", "<")
    .replaceAll("&gt;", ">")
    .replaceAll("&amp;", "&");

const escapeAttribute = (value: string) =>
  value
    .replaceAll("&", "&amp;")
    .replaceAll('"', "&quot;")
    .replaceAll("'", "&#39;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;");

/** The rewritten reference, or null when it is not local or resolves outside the workspace. */
function rewriteReference(reference: string, place: Place, toUrl: (path: string) => string): string | null {
  if (reference === "" || reference.startsWith("#") || reference.startsWith("//") || SCHEME.test(reference)) {
    return null;
  }
  const cut = reference.search(/[?#]/);
  const path = cut === -1 ? reference : reference.slice(0, cut);
  const suffix = cut === -1 ? "" : reference.slice(cut);
  const steps = path.startsWith("/") ? walk(place.rootSteps, path) : walk(place.folderSteps, path);
  if (!beginsWith(steps, place.rootSteps)) return null;
  return toUrl(`${place.lead}${steps.join("/")}`) + suffix;
}

function rewriteSrcset(list: string, place: Place, toUrl: (path: string) => string): string | null {
  let changed = false;
  const entries = list.split(",").map((candidate) => {
    const [reference = "", ...descriptors] = candidate.trim().split(/\s+/);
    const rewritten = rewriteReference(reference, place, toUrl);
    if (rewritten === null) return candidate.trim();
    changed = true;
    return [rewritten, ...descriptors].join(" ");
  });
  return changed ? entries.join(", ") : null;
}

function insertBase(html: string, folderUrl: string): string {
  if (/<base[\s>/]/i.test(html)) return html;
  const base = `<base href="${escapeAttribute(folderUrl)}">`;
  const head = /<head(\s[^>]*)?>/i.exec(html);
  if (head !== null) return spliceAfter(html, head, base);
  const root = /<html(\s[^>]*)?>/i.exec(html);
  if (root !== null) return spliceAfter(html, root, `<head>${base}</head>`);
  return `<head>${base}</head>${html}`;
}

const spliceAfter = (html: string, tag: RegExpExecArray, text: string) =>
  html.slice(0, tag.index + tag[0].length) + text + html.slice(tag.index + tag[0].length);

export interface PreviewPlace {
  /** The workspace root, absolute. */
  root: string;
  /** The file's path relative to the root, with "/" separators. */
  relPath: string;
  /** The URL a resolved absolute path is shown as. */
  toUrl: (path: string) => string;
}

/** The document shown in the preview frame for the HTML text `html` of the file at `relPath`. */
export function buildPreviewDocument(html: string, { root, relPath, toUrl }: PreviewPlace): string {
  const lead = root.replaceAll("\\", "/").startsWith("/") ? "/" : "";
  const rootSteps = walk([], root);
  const place: Place = { lead, rootSteps, folderSteps: walk(rootSteps, relPath).slice(0, -1) };
  const rewrite = (rewritten: (value: string) => string | null) => {
    return (match: string, space: string, name: string, equals: string, double?: string, single?: string) => {
      const value = rewritten(decodeEntities(double ?? single ?? ""));
      if (value === null) return match;
      return `${space}${name}${equals}"${escapeAttribute(value)}"`;
    };
  };
  const body = html
    .replace(
      URL_ATTRIBUTE,
      rewrite((value) => rewriteReference(value, place, toUrl)),
    )
    .replace(
      SRCSET_ATTRIBUTE,
      rewrite((value) => rewriteSrcset(value, place, toUrl)),
    );
  return insertBase(body, `${fileUrl(`${lead}${place.folderSteps.join("/")}`)}/`);
}

/** The preview document for this page: shell-served URLs inside the desktop shell, file URLs elsewhere. */
export function previewDocument(html: string, root: string, relPath: string): string {
  return buildPreviewDocument(html, { root, relPath, toUrl: isNativeRuntime() ? localFileUrl : fileUrl });
}
