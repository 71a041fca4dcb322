import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { AppSession } from "./webdriver.mjs";

let app;
before(async () => {
  app = await AppSession.start();
});
after(async () => {
  await app?.stop();
});

// Invokes through the page bridge and reports the outcome as data.
const invoke = (cmd, args = {}) =>
  app.run(
    `try { return { ok: true, value: await window.__KESTROVALE__.invoke(args[0], args[1]) }; }
     catch (error) { return { ok: false, error }; }`,
    [cmd, args],
  );

test("the main window opens titled, at its configured size, with its minimum size", async () => {
  const rect = await app.command("GET", "/window/rect");
  assert.equal(rect.width, 1280);
  assert.equal(rect.height, 820);
  const hints = execFileSync("xprop", ["-name", "Kestrovale", "WM_NORMAL_HINTS"], { encoding: "utf8" });
  assert.match(hints, /minimum size: 720 by 480/);
});

test("an unknown command is refused with the router's text", async () => {
  assert.deepEqual(await invoke("no_such_command"), {
    ok: false,
    error: "Command no_such_command not found",
  });
});

test("a shell command is refused unless the calling window holds a grant for it", async () => {
  assert.deepEqual(await invoke("plugin:window|set_title", { title: "x" }), {
    ok: false,
    error: "Command plugin:window|set_title not allowed by ACL",
  });
  assert.equal((await invoke("plugin:window|is_focused")).ok, true);
});

test("a call without the invoke key is refused before any handler", async () => {
  const answer = await app.run(`
    const reply = await window.webkit.messageHandlers.kestrovale.postMessage(
      JSON.stringify({ key: "not-the-key", cmd: "no_such_command", payload: {} }));
    return JSON.parse(reply);`);
  assert.deepEqual(answer, { ok: false, value: "Command no_such_command not allowed by ACL" });
});

test("a frame of a local dev server cannot reach native code", async () => {
  const server = createServer((_, res) => {
    res.setHeader("content-type", "text/html");
    res.end(`<script>
      const report = (value) => parent.postMessage({ fromFrame: value }, "*");
      report({ bridge: typeof window.__KESTROVALE__ });
      window.webkit.messageHandlers.kestrovale
        .postMessage(JSON.stringify({ cmd: "no_such_command", payload: {} }))
        .then((reply) => report(JSON.parse(reply)), (error) => report(String(error)));
    </script>`);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  try {
    const { port } = server.address();
    const reports = await app.run(
      `const got = [];
       await new Promise((resolve) => {
         addEventListener("message", (e) => { got.push(e.data.fromFrame); if (got.length === 2) resolve(); });
         const frame = document.createElement("iframe");
         frame.src = args[0];
         document.body.appendChild(frame);
       });
       return got;`,
      [`http://127.0.0.1:${port}/`],
    );
    assert.deepEqual(reports, [
      { bridge: "undefined" },
      { ok: false, value: "Command no_such_command not allowed by ACL" },
    ]);
  } finally {
    server.close();
  }
});

test("native events reach listeners in every window, channel messages arrive in order", async () => {
  const opened = await invoke("plugin:test|open_window", { label: "mobile-preview", url: "mobile-preview" });
  assert.deepEqual(opened, { ok: true, value: null });
  // The preview window relays what it hears to "main", which the driver can read.
  const ping = `window.__KESTROVALE__ && document.readyState === "complete" &&
    window.__KESTROVALE__.invoke("plugin:event|emit", { event: "test:relay", payload: "ready" }) && undefined`;
  const relay = `(async () => {
    const k = window.__KESTROVALE__;
    const handler = k.transformCallback((e) =>
      k.invoke("plugin:event|emit", { event: "test:relay", payload: { from: "mobile-preview", payload: e.payload } }));
    await k.invoke("plugin:event|listen", { event: "tool-chunk", handler });
    await k.invoke("plugin:event|emit", { event: "test:relay", payload: "listening" });
  })() && undefined`;
  const received = await app.run(
    `const k = window.__KESTROVALE__;
    const got = [];
    const until = async (done) => {
      for (let i = 0; i < 600 && !done(); i++) await new Promise((r) => setTimeout(r, 50));
    };
    const handler = k.transformCallback((e) => got.push(e.payload));
    await k.invoke("plugin:event|listen", { event: "tool-chunk", handler });
    await k.invoke("plugin:event|listen", { event: "test:relay", handler });
    for (let i = 0; i < 100 && !got.includes("ready"); i++) {
      await k.invoke("plugin:test|eval", { label: "mobile-preview", script: args[0] });
      await new Promise((r) => setTimeout(r, 100));
    }
    await k.invoke("plugin:test|eval", { label: "mobile-preview", script: args[1] });
    await until(() => got.includes("listening"));
    const messages = [];
    const channel = k.transformCallback((m) => messages.push(m));
    await k.invoke("plugin:test|channel_burst", { channel, count: 1000 });
    await k.invoke("plugin:test|emit_from_worker", { event: "tool-chunk", payload: { n: 1 } });
    // Several "ready" pings may arrive; wait for the three events that matter.
    await until(
      () =>
        got.some((e) => e && e.from === "mobile-preview") &&
        got.filter((e) => e !== "ready").length >= 3 &&
        messages.length >= 1000,
    );
    return {
      events: got.filter((e) => e !== "ready"),
      ordered: messages.every((m, i) => m === i),
      count: messages.length,
    };`,
    [ping, relay],
  );
  // The driver's session ends the program only once the preview window is gone.
  assert.deepEqual(await invoke("plugin:test|close_window", { label: "mobile-preview" }), {
    ok: true,
    value: true,
  });
  assert.deepEqual(received, {
    events: ["listening", { n: 1 }, { from: "mobile-preview", payload: { n: 1 } }],
    ordered: true,
    count: 1000,
  });
});

test("a command's output of megabytes reaches the page complete, in order, in pieces of 4,096 bytes at most", async () => {
  const folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-output-")));
  try {
    // Far more output than one evaluation of the page's scripts holds, so that it arrives in
    // several; the page compares what arrived with what `seq` prints.
    const received = await app.run(
      `const k = window.__KESTROVALE__;
      const pieces = [];
      const handler = k.transformCallback((e) => { if (e.payload.requestId === "long") pieces.push(e.payload); });
      const eventId = await k.invoke("plugin:event|listen", { event: "tool-chunk", handler });
      const answer = await k.invoke("exec_tool", {
        requestId: "long", workspace: args[0], name: "run_command", args: { command: "seq 1 1000000" },
      });
      let expected = "";
      for (let i = 1; i <= 1000000; i++) expected += i + "\\n";
      for (let i = 0; i < 600 && pieces.reduce((n, p) => n + p.data.length, 0) < expected.length; i++) {
        await new Promise((r) => setTimeout(r, 50));
      }
      await k.invoke("plugin:event|unlisten", { event: "tool-chunk", eventId });
      return {
        exitCode: answer.result.exitCode,
        complete: pieces.map((p) => p.data).join("") === expected,
        streams: [...new Set(pieces.map((p) => p.stream))],
        atMost4096: pieces.every((p) => p.data.length <= 4096),
        several: pieces.length >= 1000,
      };`,
      [folder],
    );
    assert.deepEqual(received, { exitCode: 0, complete: true, streams: ["stdout"], atMost4096: true, several: true });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("text beyond ASCII reaches listeners as it was sent, and a listener that throws stops no other", async () => {
  const folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-text-")));
  // One to four bytes a character, line and paragraph separators, and the characters JSON escapes.
  const text = 'caf\u00e9 \u2713 \u4e2d\u6587 \u{1F600} \u2028\u2029 "q" \\ \t end\n';
  // Less than one pipe write, so that no read cuts a character in two.
  writeFileSync(join(folder, "text.txt"), text.repeat(60));
  try {
    const received = await app.run(
      `const [workspace, text] = args;
      const k = window.__KESTROVALE__;
      const got = { emitted: [], output: "", channel: [] };
      const thrower = k.transformCallback(() => { throw new Error("a listener that throws"); });
      const handler = k.transformCallback((e) => {
        if (e.payload.requestId === "text") got.output += e.payload.data;
        else got.emitted.push(e.payload);
      });
      const ids = [];
      for (const h of [thrower, handler]) ids.push(await k.invoke("plugin:event|listen", { event: "tool-chunk", handler: h }));
      const channel = k.transformCallback((m) => {
        got.channel.push(m);
        if (m % 50 === 0) throw new Error("a channel callback that throws");
      });
      await k.invoke("plugin:test|emit_from_worker", { event: "tool-chunk", payload: { text, keys: { [text]: 1 } } });
      await k.invoke("plugin:test|channel_burst", { channel, count: 500 });
      const answer = await k.invoke("exec_tool", {
        requestId: "text", workspace, name: "run_command", args: { command: "cat text.txt" },
      });
      const expected = text.repeat(60);
      for (let i = 0; i < 600 && (got.output.length < expected.length || got.channel.length < 500 || got.emitted.length < 1); i++) {
        await new Promise((r) => setTimeout(r, 50));
      }
      for (const eventId of ids) await k.invoke("plugin:event|unlisten", { event: "tool-chunk", eventId });
      return {
        exitCode: answer.result.exitCode,
        emitted: got.emitted,
        output: got.output === expected,
        channel: got.channel.every((m, i) => m === i) && got.channel.length,
      };`,
      [folder, text],
    );
    assert.deepEqual(received, {
      exitCode: 0,
      emitted: [{ text, keys: { [text]: 1 } }],
      output: true,
      channel: 500,
    });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("the page policy is enforced: no inline script runs", async () => {
  const ran = await app.run(`
    window.inlineRan = false;
    const script = document.createElement("script");
    script.textContent = "window.inlineRan = true";
    document.body.appendChild(script);
    await new Promise((r) => setTimeout(r, 100));
    return window.inlineRan;`);
  assert.equal(ran, false);
});
