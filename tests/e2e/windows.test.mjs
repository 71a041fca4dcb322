import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { test } from "node:test";

import { appBinary, startControlled } from "./webdriver.mjs";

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
