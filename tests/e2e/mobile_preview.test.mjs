import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { AppSession, expoStandInProject, waitFor } from "./webdriver.mjs";

let app;
let workspace;
before(async () => {
  app = await AppSession.start();
  workspace = realpathSync(mkdtempSync(join(tmpdir(), "kestrovale-expo-")));
});
after(async () => {
  await app?.stop();
  rmSync(workspace, { recursive: true, force: true });
});

const invoke = (cmd, args = {}) =>
  app.run(
    `try { return { ok: true, value: await window.__KESTROVALE__.invoke(args[0], args[1]) }; }
     catch (error) { return { ok: false, error }; }`,
    [cmd, args],
  );

const project = (name) => expoStandInProject(workspace, name);

test("the preview window opens frameless at phone size on its page and closes with every server", async () => {
  const one = project("one");
  const two = project("two");
  const opened = await invoke("mobile_preview_open", {
    workspacePath: workspace,
    projectRoot: one,
    port: 19006,
    devicePreset: "pixel-8",
  });
  assert.deepEqual(opened, { ok: true, value: { windowLabel: "mobile-preview", alreadyOpen: false } });

  const details = () => invoke("plugin:test|window_details", { label: "mobile-preview" }).then((r) => r.value);
  await waitFor(async () => (await details())?.width === 380, "the preview window's size");
  const shown = await details();
  assert.equal(shown.title, "Mobile preview");
  assert.equal(shown.decorated, false);
  assert.equal(shown.resizable, true);
  assert.equal(shown.height, 780);
  assert.ok(shown.uri.endsWith("port=19006&device=pixel-8"), shown.uri);
  assert.ok(shown.uri.startsWith("kestrovale-app://localhost/mobile-preview?workspacePath=%2F"), shown.uri);
  const hints = execFileSync("xprop", ["-name", "Mobile preview", "WM_NORMAL_HINTS"], { encoding: "utf8" });
  assert.match(hints, /minimum size: 320 by 640/);
  assert.match(hints, /maximum size: 500 by 1024/);

  const again = await invoke("mobile_preview_open", { workspacePath: workspace, projectRoot: two });
  assert.deepEqual(again, { ok: true, value: { windowLabel: "mobile-preview", alreadyOpen: true } });
  assert.equal((await details()).uri, shown.uri);
  const outside = await invoke("mobile_preview_open", { workspacePath: workspace, projectRoot: tmpdir() });
  assert.deepEqual(outside, { ok: false, error: "candidate path escapes workspace root" });

  const phases = await app.run(
    `const k = window.__KESTROVALE__;
    const got = [];
    const handler = k.transformCallback((e) => got.push(e.payload));
    await k.invoke("plugin:event|listen", { event: "mobile-preview:lifecycle", handler });
    const a = await k.invoke("mobile_preview_start_expo", { workspacePath: args[0], projectRoot: args[1] });
    const b = await k.invoke("mobile_preview_start_expo", { workspacePath: args[0], projectRoot: args[2] });
    const closed = await k.invoke("mobile_preview_close", {});
    for (let i = 0; i < 600 && got.filter((e) => e.phase === "stopped").length < 2; i++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    return { a, b, closed, stopped: got.filter((e) => e.phase === "stopped") };`,
    [workspace, one, two],
  );
  assert.equal(phases.closed, true);
  assert.deepEqual(
    phases.stopped.sort((x, y) => x.port - y.port),
    [
      { projectRoot: one, phase: "stopped", port: phases.a.port, pid: phases.a.pid },
      { projectRoot: two, phase: "stopped", port: phases.b.port, pid: phases.b.pid },
    ],
  );
  await waitFor(async () => (await details()) === null, "the preview window to close");
  assert.deepEqual(await invoke("mobile_preview_close"), { ok: true, value: false });
});
