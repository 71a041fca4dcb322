// Throughput of a terminal command's output through the real program: exec_tool runs `cat` of a
// large file, and a listener in the page counts the "tool-chunk" events, their bytes, and checks
// that they arrive complete and in order. The anchor is the same call with the output sent to
// /dev/null: the command and the call without any event.
//
// Run through `scripts/bench tool_chunks`, which builds the release program and points
// KESTROVALE_APP_BINARY at it. Usage: node bench/tool_chunks.mjs [megabytes] [runs] [text]
// where text is "ascii" (the default) or "unicode": each line then holds one check mark, as the
// output of test runners and build tools often does.
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const { SignedInSession } = await import("../tests/e2e/signed_in_session.mjs");

const MEGABYTES = Number.parseInt(process.argv[2] ?? "16", 10);
const RUNS = Number.parseInt(process.argv[3] ?? "3", 10);
const UNICODE = process.argv[4] === "unicode";
// Each line is its number in 15 digits, 64 letters and a line feed: any piece of the output
// tells from its first whole line where in the file it starts. In unicode text a check mark (three
// bytes) takes the place of three letters, and a piece cut inside one holds replacement
// characters: there the page checks that line numbers rise and waits for the last line.
const LINE = 80;
const DIGITS = 15;
const MAX_CHUNK = 4096;

function writeOutputFile(folder) {
  const lines = Math.floor((MEGABYTES * 1024 * 1024) / LINE);
  const tail = UNICODE ? " \u2713 " + "x".repeat(LINE - DIGITS - 6) + "\n" : "x".repeat(LINE - DIGITS - 1) + "\n";
  const block = 8192;
  const parts = [];
  for (let first = 0; first < lines; first += block) {
    let text = "";
    for (let i = first; i < Math.min(lines, first + block); i += 1) text += String(i).padStart(DIGITS, "0") + tail;
    parts.push(Buffer.from(text));
  }
  writeFileSync(join(folder, "output.txt"), Buffer.concat(parts));
  return { size: lines * LINE, lines };
}

// Runs one command through exec_tool from the page. With `expected` bytes of output, waits until
// the page listener has seen all of them.
const PAGE_RUN = `
  const [workspace, command, requestId, expected, line, digits, maxChunk, lastLine] = args;
  const k = window.__KESTROVALE__;
  let events = 0;
  let bytes = 0;
  let fault = null;
  let finish;
  const complete = new Promise((resolve) => { finish = resolve; });
  if (expected === 0) finish();
  let endedLine = true;
  let highest = -1;
  const handler = k.transformCallback((event) => {
    const chunk = event.payload;
    if (chunk.requestId !== requestId) return;
    events += 1;
    const data = chunk.data;
    if (data.length > maxChunk) fault ??= "a piece of " + data.length + " characters";
    const feed = data.indexOf("\\n");
    if (lastLine !== undefined) {
      if (feed >= 0 && feed + 1 + digits <= data.length) {
        const number = Number(data.slice(feed + 1, feed + 1 + digits));
        if (!(number > highest)) fault ??= "line " + number + " after line " + highest;
        highest = number;
      }
      const lineStart = data.endsWith("\\n") ? data.lastIndexOf("\\n", data.length - 2) + 1 : -1;
      if ((lineStart > 0 || (lineStart === 0 && endedLine)) && Number(data.slice(lineStart, lineStart + digits)) === lastLine) finish();
      endedLine = data.endsWith("\\n");
      bytes += data.length;
      return;
    }
    if (feed >= 0 && feed + 1 + digits <= data.length) {
      const at = bytes + feed + 1;
      if (Number(data.slice(feed + 1, feed + 1 + digits)) * line !== at) fault ??= "out of order at byte " + at;
    }
    bytes += data.length;
    if (bytes >= expected) finish();
  });
  const eventId = await k.invoke("plugin:event|listen", { event: "tool-chunk", handler });
  const start = performance.now();
  const answer = await k.invoke("exec_tool", { requestId, workspace, name: "run_command", args: { command } });
  const answered = performance.now() - start;
  const eventsAtAnswer = events;
  const timeout = new Promise((resolve) => setTimeout(() => resolve("timeout"), 100000));
  if ((await Promise.race([complete, timeout])) === "timeout") fault ??= "only " + bytes + " bytes arrived";
  const ms = performance.now() - start;
  await k.invoke("plugin:event|unlisten", { event: "tool-chunk", eventId });
  k.unregisterCallback(handler);
  if (!answer.success) fault ??= JSON.stringify(answer);
  return { ms, answered, events, bytes, eventsAtAnswer, fault };
`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measure(session, folder, { size, lines }) {
  const through = [];
  const anchor = [];
  let last;
  for (let run = 0; run < RUNS + 1; run += 1) {
    const args = [folder, "cat output.txt", `bench-${run}`, size, LINE, DIGITS, MAX_CHUNK];
    if (UNICODE) args.push(lines - 1);
    const piped = await session.app.run(PAGE_RUN, args);
    if (piped.fault) throw new Error(`run ${run}: ${piped.fault}`);
    if (!UNICODE && piped.bytes !== size) throw new Error(`run ${run}: ${piped.bytes} of ${size} bytes`);
    const quiet = await session.app.run(PAGE_RUN, [folder, "cat output.txt > /dev/null", `quiet-${run}`, 0]);
    if (run === 0) continue; // warm-up
    through.push(piped.ms);
    anchor.push(quiet.ms);
    last = piped;
  }
  return { through: median(through), anchor: median(anchor), last };
}

function report({ size }, { through, anchor, last }) {
  const mb = size / (1024 * 1024);
  const text = UNICODE ? "unicode" : "ascii";
  console.log(`tool-chunk events in the window, ${mb.toFixed(0)} MB of ${text} command output, median of ${RUNS}`);
  console.log(
    `  through the page listener  ${through.toFixed(0)} ms  ${(mb / (through / 1000)).toFixed(1)} MB/s` +
      `  ${last.events} events  ${((through * 1000) / last.events).toFixed(1)} us per event`,
  );
  console.log(`  answer after ${last.answered.toFixed(0)} ms, with ${last.eventsAtAnswer} events in the page by then`);
  console.log(`  anchor: the same call to /dev/null  ${anchor.toFixed(0)} ms`);
  console.log(`  ratio (through the page / anchor): ${(through / anchor).toFixed(1)}x`);
}

const folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-tool-chunks-")));
try {
  const output = writeOutputFile(folder);
  const session = await SignedInSession.start({ signIn: false });
  try {
    report(output, await measure(session, folder, output));
  } finally {
    await session.stop();
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
