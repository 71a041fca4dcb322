// What the gateway does on its own with --try-out, so that a person can try the signed-in window
// by hand (scripts/run --test-gateway): it greets every hello with HELLO_ACK, which makes the
// program's runtime ready, and answers every chat message with a short streamed answer of its own
// that says where it comes from and quotes the message.

// The acknowledgement the end-to-end tests greet the program with, too. "checkpoint" and
// "cloud_agent" make the program ask for its lists right after the handshake, which shows that
// the acknowledgement arrived.
export const HELLO_ACK = {
  type: "hello_ack",
  sessionId: "runtime-1",
  sessionToken: "resume-1",
  capabilities: ["checkpoint", "cloud_agent"],
};

// The pause between two pieces of an answer, so that the chat is seen streaming.
const PIECE_PAUSE_MS = 40;
const WORDS_PER_PIECE = 3;

let answers = 0;

// The answer to a chat message with `text`.
export function answerText(text: string): string {
  const quoted = text
    .split("\n")
    .map((line) => (line === "" ? ">" : `> ${line}`))
    .join("\n");
  return (
    "This is the Kestrovale **test gateway**, not the online platform: no AI model reads your " +
    "messages here, and this answer only shows that a chat message makes its way there and back.\n\n" +
    `You wrote:\n\n${quoted}`
  );
}

// The answer split into pieces of a few words, each with the blanks that follow it.
function pieces(text: string): string[] {
  const words = text.match(/\S+\s*/g) ?? [];
  const found: string[] = [];
  for (let i = 0; i < words.length; i += WORDS_PER_PIECE) {
    found.push(words.slice(i, i + WORDS_PER_PIECE).join(""));
  }
  return found;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * Answers `message` when it is a chat message ("ai_chat_stream"): "stream_start", the answer in
 * "stream_token" pieces, then "stream_complete" with the whole answer, in the message's
 * conversation. `send` gives a frame to the connection and answers false once the connection has
 * closed, which ends the answer.
 */
export function answerChatMessage(message: unknown, send: (frame: unknown) => boolean): void {
  if (!isObject(message) || message.type !== "ai_chat_stream" || !isObject(message.data)) return;
  const data = message.data;
  const text = typeof data.message === "string" ? data.message : typeof data.text === "string" ? data.text : "";
  const scope = typeof data.conversationId === "string" ? { conversationId: data.conversationId } : {};
  answers += 1;
  const messageId = `test-gateway-answer-${answers}`;
  const full = answerText(text);
  const frames: unknown[] = [
    { type: "stream_start", data: { messageId, ...scope } },
    ...pieces(full).map((token) => ({ type: "stream_token", data: { messageId, ...scope, token } })),
    { type: "stream_complete", data: { messageId, ...scope, fullResponse: full } },
  ];
  const next = (index: number): void => {
    const frame = frames[index];
    if (frame === undefined || !send(frame)) return;
    setTimeout(() => next(index + 1), PIECE_PAUSE_MS);
  };
  next(0);
}
