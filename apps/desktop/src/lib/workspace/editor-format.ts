// The editor's header and footer texts, derived from the open file.

/** Lines of `text`: 1 for the empty text, and a final line feed ends the last line. */
export function lineCount(text: string): number {
  if (text === "") return 1;
  const feeds = text.split("\n").length - 1;
  return text.endsWith("\n") ? feeds : feeds + 1;
}

/** The listed size as "512 B", "1.5 KB" or "1.5 MB"; "directory" for an entry without one. */
export function sizeText(size: number | null): string {
  if (size === null) return "directory";
  if (size < 1024) return `${size} B`;
  if (size < 1024 * 1024) return `${(size / 1024).toFixed(1)} KB`;
  return `${(size / (1024 * 1024)).toFixed(1)} MB`;
}

/** The lower-cased text after the last "." of the name, empty without one. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot === -1 ? "" : name.slice(dot + 1).toLowerCase();
}

/** The header's language label: the extension upper-cased, "TEXT" without one. */
export function languageLabel(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot === -1 ? "TEXT" : name.slice(dot + 1).toUpperCase();
}

/** HTML files get the preview switch. */
export const isHtmlName = (name: string): boolean => /\.html?$/i.test(name);
