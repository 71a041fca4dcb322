// The signed-in program's gateway session: the hello it sends, the acknowledgement it takes up,
// and the resumption of that session after the gateway drops the connection.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { DEFAULT_EMAIL, GATEWAY_HOST, SignedInSession } from "./signed_in_session.mjs";

let session;
before(async () => {
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
});

test("the signed-in program greets the gateway with its access token and resumes a dropped session", async () => {
  const first = await session.waitForConnection((c) => c.hello?.type === "hello", "the program's hello");
  const issued = (await session.sessions()).filter((s) => s.email === DEFAULT_EMAIL);
  assert.equal(issued.length, 1);
  assert.equal(first.headers.host, GATEWAY_HOST);
  assert.equal(first.hello.role, "desktop_app");
  assert.equal(first.hello.token, issued[0].accessToken);
  assert.equal(first.hello.clientVersion, "0.1.20");
  assert.ok(!("sessionToken" in first.hello || "lastSeq" in first.hello || "resuming" in first.hello));

  // The gateway's hello_ack (runtime-1, resume-1) reached the interface: it asks for the runtime's
  // agents, naming runtime-1 as the target.
  const listed = await session.waitForMessage(
    (m, c) => c.id === first.id && m.type === "background.agent.list",
    "the agent list request after the acknowledgement",
  );
  assert.equal(listed.message.data.targetSession, "runtime-1");

  // Replayable messages advance the resume position: to 4, then by one.
  await session.send({ type: "stream_token", data: {}, replaySeq: 4 }, { connection: first.id });
  await session.send({ type: "stream_token", data: {} }, { connection: first.id });
  await session.drop({ connection: first.id });

  const resumed = await session.waitForConnection(
    (c) => c.id > first.id && c.hello?.type === "hello",
    "the hello of the next connection",
  );
  assert.deepEqual(
    [resumed.hello.token, resumed.hello.sessionToken, resumed.hello.lastSeq, resumed.hello.resuming],
    [issued[0].accessToken, "resume-1", 5, true],
  );
});
