// The round trip of a gateway tool call through the real program: the test gateway sends a
// "tool_call_request" for read_file of a 1 KB file and times, on its own clock, the arrival of the
// "started" progress and of the "tool_call_response". The anchor is a WebSocket ping answered by
// the program's WebSocket layer on the same connection: the floor of the transport alone.
//
// Run through `scripts/bench tool_round_trip`, which builds the release program and points
// KESTROVALE_APP_BINARY at it. Usage: node bench/tool_round_trip.mjs [calls]
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const { SignedInSession } = await import("../tests/e2e/signed_in_session.mjs");

const CALLS = Number.parseInt(process.argv[2] ?? "50", 10);
const WARM_UP = 5;

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: quantile(sorted, 0.5), p95: quantile(sorted, 0.95), min: sorted[0] };
}

async function roundTrip(session, body) {
  const reply = await session.control("POST", "ws/round-trip", body);
  return reply.ms;
}

async function measure(session, connection) {
  const folder = connection.hello.workspaceRoot;
  const started = [];
  const answered = [];
  const pings = [];
  for (let i = 0; i < WARM_UP + CALLS; i += 1) {
    const requestId = `bench-${i}`;
    const [start, response] = await roundTrip(session, {
      connection: connection.id,
      json: {
        type: "tool_call_request",
        data: { tool: "read_file", requestId, args: { path: join(folder, "one-kb.txt") }, conversationId: "bench" },
      },
      until: [
        { type: "tool_call_progress", requestId, status: "started" },
        { type: "tool_call_response", requestId },
      ],
    });
    const [pong] = await roundTrip(session, { connection: connection.id, ping: true });
    if (i < WARM_UP) continue;
    started.push(start);
    answered.push(response);
    pings.push(pong);
  }
  return { started: summary(started), answered: summary(answered), ping: summary(pings) };
}

const fmt = (ms) => `${ms.toFixed(2)} ms`;

function report({ started, answered, ping }) {
  console.log(`tool round trip, read_file of 1 KB, ${CALLS} calls through the real program`);
  console.log(
    `  "started" arrives     median ${fmt(started.median)}  p95 ${fmt(started.p95)}  min ${fmt(started.min)}`,
  );
  console.log(
    `  response arrives      median ${fmt(answered.median)}  p95 ${fmt(answered.p95)}  min ${fmt(answered.min)}`,
  );
  console.log(`  anchor: ping to pong  median ${fmt(ping.median)}  p95 ${fmt(ping.p95)}  min ${fmt(ping.min)}`);
  console.log(`  ratio (median response / median ping): ${(answered.median / ping.median).toFixed(1)}x`);
}

async function run(folder) {
  const session = await SignedInSession.start({ signIn: false });
  try {
    await session.rememberWorkspace(folder);
    await session.signIn();
    const connection = await session.waitForWorkspaceSession(folder);
    report(await measure(session, connection));
  } finally {
    await session.stop();
  }
}

const folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-round-trip-")));
writeFileSync(join(folder, "one-kb.txt"), "0123456789abcdef".repeat(63) + "0123456789abcde\n");
try {
  await run(folder);
} finally {
  rmSync(folder, { recursive: true, force: true });
}
