// Opening a workspace in the real program: the GTK folder picker, answered through the test
// commands since no user is there to pick.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, before, test } from "node:test";

import { AppSession, waitFor } from "./webdriver.mjs";

let app;
let folder;
before(async () => {
  folder = mkdtempSync(join(tmpdir(), "kv-workspace-"));
  app = await AppSession.start();
});
after(async () => {
  await app?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const invoke = (cmd, args = {}) =>
  app.run(
    `try { return { ok: true, value: await window.__KESTROVALE__.invoke(args[0], args[1]) }; }
     catch (error) { return { ok: false, error }; }`,
    [cmd, args],
  );

// Starts workspace_open in the page, answers the chooser it shows with `paths`, and returns the
// command's outcome and the chooser's action.
async function openWorkspace(paths) {
  await app.run(`
    window.opened = window.__KESTROVALE__.invoke("workspace_open").then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error }),
    );`);
  let answered = null;
  await waitFor(async () => {
    answered = (await invoke("plugin:test|answer_file_chooser", { paths })).value;
    return answered !== null;
  }, "the folder picker");
  return { chooser: answered, outcome: await app.run("return await window.opened") };
}

test("workspace_open answers the folder picked in GTK's folder chooser", async () => {
  const picked = await openWorkspace([folder]);
  assert.deepEqual(picked, {
    chooser: { action: "select-folder" },
    outcome: { ok: true, value: { path: folder, name: basename(folder) } },
  });
});

test("workspace_open answers null when the picker is cancelled", async () => {
  const cancelled = await openWorkspace([]);
  assert.deepEqual(cancelled, { chooser: { action: "select-folder" }, outcome: { ok: true, value: null } });
});
