import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

import { AppSession } from "./webdriver.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "../..");

let app;
let gateway;
let port;
before(async () => {
  gateway = spawn("node", [join(root, "tests/gateway/dist/main.js"), "--port", "0"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const [line] = await once(createInterface({ input: gateway.stdout }), "line");
  port = JSON.parse(line).http;
  app = await AppSession.start();
});
after(async () => {
  await app?.stop();
  gateway?.kill();
});

const control = async (method, path, body) => {
  const res = await fetch(`http://127.0.0.1:${port}/__control/ws/${path}`, {
    method,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return res.json();
};

test("the page's channel gets the client's records in order, kind first", async () => {
  await control("POST", "actions", { actions: [{ text: '{"b":1,"a":2,"a":3}' }, { text: "42" }] });
  const opts = {
    url: `ws://127.0.0.1:${port}/ws`,
    token: "t",
    deviceId: "d",
    platform: "linux",
    clientVersion: "0.1.20",
  };
  const received = await app.run(
    `const k = window.__KESTROVALE__;
    const got = [];
    const events = "__CHANNEL__:" + k.transformCallback((m) => got.push(JSON.stringify(m)));
    const connected = await k.invoke("ws_connect", { opts: args[0], events });
    for (let i = 0; i < 400 && got.length < 4; i++) await new Promise((r) => setTimeout(r, 50));
    const sent = await k.invoke("ws_send", { json: '{"type":"ping"}' });
    return { connected, sent, got };`,
    [opts],
  );
  assert.deepEqual(received, {
    connected: null,
    sent: null,
    got: [
      '{"kind":"status","status":"connecting"}',
      '{"kind":"status","status":"connected"}',
      // The frame as the gateway wrote it, read as the page's JSON.parse reads it.
      '{"kind":"message","data":{"b":1,"a":3}}',
      '{"kind":"message","data":42}',
    ],
  });
  let connection;
  for (let i = 0; i < 400; i++) {
    [connection] = (await control("GET", "connections")).connections;
    if (connection?.frames.length === 2) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(connection.hello.type, "hello");
  assert.deepEqual(connection.frames[1], { kind: "text", data: '{"type":"ping"}' });

  const after = await app.run(
    `const k = window.__KESTROVALE__;
    await k.invoke("ws_disconnect");
    try { await k.invoke("ws_send", { json: "x" }); return "sent"; } catch (error) { return error; }`,
  );
  assert.equal(after, "ws not connected");
});
