// Tool calls from the gateway in the signed-in program: the interface runs them in the open
// workspace through the native tool command and answers each with one "tool_call_response";
// a terminal command's output reaches the page as "tool-chunk" events while it runs.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

const NOTES = "notes from the workspace\n";

let session;
let folder;
before(async () => {
  // The workspace's own path holds a word the security policy protects: only what lies below its
  // root is judged.
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-token-service-")));
  writeFileSync(join(folder, "notes.txt"), NOTES);
  writeFileSync(join(folder, "deploy-token.txt"), "t\n");
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// The parsed text frames the program sent on `connection` after its hello, in order.
async function framesOf(connectionId) {
  const connection = (await session.connections()).find((c) => c.id === connectionId);
  return connection.frames
    .slice(1)
    .filter((f) => f.kind === "text")
    .map((f) => JSON.parse(f.data));
}

async function response(connectionId, requestId) {
  const found = await session.waitForMessage(
    (m, c) => c.id === connectionId && m.type === "tool_call_response" && m.requestId === requestId,
    `the response to ${requestId}`,
  );
  return found.message;
}

// "started" goes out before the response, and exactly one response per request id.
async function assertProgressThenOneResponse(connectionId, requestId) {
  const mine = (await framesOf(connectionId)).filter((m) => m.requestId === requestId);
  assert.deepEqual(
    mine.map((m) => m.status ?? m.type),
    ["started", "tool_call_response"],
  );
}

test("the gateway's read_file and run_command calls run in the workspace and are answered", async () => {
  await session.openWorkspace(folder);
  const connection = await session.waitForWorkspaceSession(folder);
  // A listener of the test's own in the page, to see the output events arrive there.
  await session.app.run(`
    const k = window.__KESTROVALE__;
    window.toolChunks = [];
    const handler = k.transformCallback((event) => window.toolChunks.push(event.payload));
    await k.invoke("plugin:event|listen", { event: "tool-chunk", handler });`);

  await session.send(
    {
      type: "tool_call_request",
      data: {
        tool: "read_file",
        requestId: "e2e-read",
        args: { path: join(folder, "notes.txt") },
        conversationId: "conv-e2e",
      },
    },
    { connection: connection.id },
  );
  assert.deepEqual(await response(connection.id, "e2e-read"), {
    type: "tool_call_response",
    requestId: "e2e-read",
    success: true,
    result: { success: true, path: "notes.txt", content: NOTES, size: NOTES.length },
    conversationId: "conv-e2e",
  });

  await session.send(
    {
      type: "tool_call_request",
      data: { tool: "run_command", requestId: "e2e-run", args: { command: "printf hi", cwd: folder } },
    },
    { connection: connection.id },
  );
  const ran = await response(connection.id, "e2e-run");
  assert.equal(ran.success, true, JSON.stringify(ran));
  assert.equal(ran.result.stdout, "hi");
  assert.equal(ran.result.exitCode, 0);

  // The output may arrive in more than one piece.
  let chunks = [];
  await waitFor(async () => {
    chunks = (await session.app.execute("return window.toolChunks")).filter((c) => c.requestId === "e2e-run");
    return chunks.map((c) => c.data).join("") === "hi";
  }, "the command's output in the page");
  assert.ok(
    chunks.every((c) => c.stream === "stdout"),
    JSON.stringify(chunks),
  );

  await session.send(
    {
      type: "tool_call_request",
      data: { tool: "read_file", requestId: "e2e-token", args: { path: join(folder, "deploy-token.txt") } },
    },
    { connection: connection.id },
  );
  assert.deepEqual(await response(connection.id, "e2e-token"), {
    type: "tool_call_response",
    requestId: "e2e-token",
    success: false,
    error:
      "tool is blocked by desktop security policy: path references a protected path (path matches protected pattern /token/i)",
  });
  await session.saveScreenshot("tool-calls-token-service.png");

  await assertProgressThenOneResponse(connection.id, "e2e-read");
  await assertProgressThenOneResponse(connection.id, "e2e-run");
});
