import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { test } from "node:test";

import { appBinary, testEnvironment } from "./webdriver.mjs";

// The program started directly, driven through its test-only control lines.
function startControlled() {
  const dataHome = mkdtempSync(join(tmpdir(), "kestrovale-e2e-"));
  const { env, stop: stopBus } = testEnvironment(dataHome);
  const child = spawn(appBinary, ["--test-control"], {
    env,
    stdio: ["pipe", "pipe", "inherit"],
  });
  const answers = createInterface({ input: child.stdout });
  const pending = [];
  answers.on("line", (line) => {
    if (!line.startsWith('{"ok"')) return; // log lines share standard output
    pending.shift()?.(JSON.parse(line));
  });
  const exited = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
  return {
    env,
    exited,
    send(cmd, args = {}) {
      return new Promise((resolve) => {
        pending.push(resolve);
        child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
      });
    },
    cleanup() {
      child.kill("SIGKILL");
      stopBus();
      rmSync(dataHome, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    },
  };
}

test("the process lives while any window is open and exits 0 with the last", async () => {
  const app = startControlled();
  try {
    assert.deepEqual(await app.send("open_window", { label: "mobile-preview", url: "mobile-preview" }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await app.send("close_window", { label: "main" }), { ok: true, value: true });
    // Still running: the loop answers, and "main" is gone.
    assert.deepEqual(await app.send("close_window", { label: "main" }), { ok: true, value: false });
    assert.deepEqual(await app.send("close_window", { label: "mobile-preview" }), { ok: true, value: true });
    assert.equal(await app.exited, 0);
  } finally {
    app.cleanup();
  }
});

test("a later launch while only the preview window is open opens no window", async () => {
  const app = startControlled();
  try {
    assert.deepEqual(await app.send("open_window", { label: "mobile-preview", url: "mobile-preview" }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await app.send("close_window", { label: "main" }), { ok: true, value: true });
    const second = spawn(appBinary, ["kestrovale://cb?state=1"], { env: app.env, stdio: "ignore" });
    assert.equal(await new Promise((resolve) => second.once("exit", resolve)), 0);
    assert.deepEqual(await app.send("window_state", { label: "main" }), { ok: true, value: null });
    assert.deepEqual(await app.send("window_state", { label: "mobile-preview" }), {
      ok: true,
      value: { visible: true, active: true },
    });
  } finally {
    app.cleanup();
  }
});
