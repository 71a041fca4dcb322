/**
 * The date part of a date text in the webview's own locale and date style (not the interface
 * language); the fallback for no text, an empty one, or one that is no date.
 */
export function formatDateSafe(input: string | null | undefined, fallback = "unknown"): string {
  if (input === null || input === undefined || input === "") return fallback;
  const date = new Date(input);
  return Number.isNaN(date.getTime()) ? fallback : date.toLocaleDateString();
}
