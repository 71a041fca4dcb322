// The text of a failure caught from a promise or a native command. The page bridge rejects with
// the native error's text as a bare string, so a failure is an Error, a string or anything else.

/** The failure's message, the failure itself when a string, else its string form. */
export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

/** A failure's text: its message, the failure itself when a non-empty text, else `fallback`. */
export function failureText(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message !== "") return error.message;
  if (typeof error === "string" && error !== "") return error;
  return fallback;
}
