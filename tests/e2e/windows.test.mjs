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
  const child = spawn(appBinary, ["--test-control"], {
    env: testEnvironment(dataHome),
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
    exited,
    send(cmd, args = {}) {
      return new Promise((resolve) => {
        pending.push(resolve);
        child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
      });
    },
    cleanup() {
      child.kill("SIGKILL");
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
