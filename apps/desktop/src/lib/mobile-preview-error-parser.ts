// Finds JavaScript errors in the dev server's standard-error lines: a header such as
// "TypeError: x is undefined" opens a block, indented "at …" lines are its stack, and the next
// header, an empty line or an unindented line closes it.

export type DetectedPreviewErrorKind =
  "TypeError" | "ReferenceError" | "SyntaxError" | "RangeError" | "URIError" | "EvalError" | "Error";

export interface DetectedPreviewError {
  kind: DetectedPreviewErrorKind;
  /** The header's text after the kind and ": ", possibly empty. */
  message: string;
  /** The frame lines after the header, each trimmed. */
  stack: string[];
  fingerprint: string;
}

interface OpenBlock {
  kind: DetectedPreviewErrorKind;
  message: string;
  stack: string[];
}

export interface PreviewErrorParserState {
  open: OpenBlock | null;
}

// "Error" last: every other kind ends with it.
const KINDS: readonly DetectedPreviewErrorKind[] = [
  "TypeError",
  "ReferenceError",
  "SyntaxError",
  "RangeError",
  "URIError",
  "EvalError",
  "Error",
];
const FINGERPRINT_MESSAGE_LIMIT = 120;
const FRAME = /^\s+at\s+/;
const INDENTED = /^\s/;

export function createPreviewErrorParser(): PreviewErrorParserState {
  return { open: null };
}

export function fingerprintPreviewError(kind: string, message: string, stack: readonly string[]): string {
  const frame = stack[0]?.trim() || "no-stack";
  const shortMessage =
    message.length > FINGERPRINT_MESSAGE_LIMIT ? `${message.slice(0, FINGERPRINT_MESSAGE_LIMIT)}…` : message;
  return `${kind}|${frame}|${shortMessage}`;
}

function parseHeader(line: string): { kind: DetectedPreviewErrorKind; message: string } | null {
  for (const kind of KINDS) {
    if (line === kind) return { kind, message: "" };
    if (line.startsWith(`${kind}: `)) return { kind, message: line.slice(kind.length + 2) };
  }
  return null;
}

function close(state: PreviewErrorParserState): DetectedPreviewError | null {
  const block = state.open;
  if (block === null) return null;
  state.open = null;
  const stack = [...block.stack];
  return {
    kind: block.kind,
    message: block.message,
    stack,
    fingerprint: fingerprintPreviewError(block.kind, block.message, stack),
  };
}

/** Feeds one line; answers the block this line closed, if any. */
export function feedPreviewErrorParser(state: PreviewErrorParserState, line: string): DetectedPreviewError | null {
  const header = parseHeader(line);
  if (header !== null) {
    const closed = close(state);
    state.open = { ...header, stack: [] };
    return closed;
  }
  if (state.open === null) return null;
  if (FRAME.test(line)) {
    state.open.stack.push(line.trim());
    return null;
  }
  if (line === "" || !INDENTED.test(line)) return close(state);
  return null;
}

/** Closes and answers the open block, if any. */
export function flushPreviewErrorParser(state: PreviewErrorParserState): DetectedPreviewError | null {
  return close(state);
}

/** Every block in `lines`, the one still open at the end included. */
export function detectPreviewErrors(lines: readonly string[]): DetectedPreviewError[] {
  const state = createPreviewErrorParser();
  const found: DetectedPreviewError[] = [];
  for (const line of lines) {
    const closed = feedPreviewErrorParser(state, line);
    if (closed !== null) found.push(closed);
  }
  const last = flushPreviewErrorParser(state);
  if (last !== null) found.push(last);
  return found;
}
