// Opening a workspace in the real program: the GTK folder picker, answered through the test
// commands since no user is there to pick.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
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

// The file commands as the page receives them: answers through the page bridge with their keys in
// the order the page's records declare them.
test("the file commands list, save, read and scan a workspace", async () => {
  const workspace = mkdtempSync(join(tmpdir(), "kv-files-"));
  try {
    writeFileSync(join(workspace, "a.ts"), "// TODO(alice): fix login\n");
    writeFileSync(join(workspace, ".env"), "KEY=1\n");
    mkdirSync(join(workspace, "node_modules"));
    writeFileSync(join(workspace, "node_modules", "x.js"), "");

    const keysOf = (value) => (Array.isArray(value) ? value.map((v) => Object.keys(v)) : Object.keys(value));
    const run = (cmd, args) =>
      app.run(
        `try {
           const value = await window.__KESTROVALE__.invoke(args[0], args[1]);
           return { ok: true, value, keys: value && typeof value === "object" ? (${keysOf.toString()})(value) : null };
         } catch (error) { return { ok: false, error }; }`,
        [cmd, args],
      );

    const saved = await run("workspace_write_file", {
      workspace,
      path: "a.ts",
      content: "\uFEFF// TODO(alice): fix login\r\n",
    });
    assert.deepEqual(saved, { ok: true, value: null, keys: null });
    const read = await run("workspace_read_file", { workspace, path: "a.ts" });
    assert.deepEqual(read, { ok: true, value: "\uFEFF// TODO(alice): fix login\r\n", keys: null });
    assert.deepEqual(await run("workspace_read_file", { workspace, path: ".env" }), {
      ok: false,
      error: "Kestrovale blocks local access to protected files.",
    });

    const listed = await run("workspace_list_files", { workspace, opts: null });
    assert.equal(listed.ok, true);
    assert.deepEqual(
      listed.value.map((entry) => entry.relPath),
      ["a.ts"],
    );
    assert.deepEqual(listed.keys, [["path", "relPath", "name", "kind", "size", "mtime"]]);

    const dropped = await run("read_dropped_file", { path: join(workspace, ".env") });
    assert.equal(dropped.value.content, Buffer.from("KEY=1\n").toString("base64"));
    assert.deepEqual(dropped.keys, ["path", "name", "size", "content"]);

    const scan = await run("workspace_scan_todos", { workspace });
    assert.equal(scan.ok, true);
    assert.deepEqual(scan.keys, ["todos", "summary"]);
    assert.deepEqual(
      scan.value.todos.map((item) => [item.type, item.assignee, item.text, item.line, item.riskScore]),
      [["TODO", "alice", "fix login", 1, 48]],
    );
    assert.deepEqual(Object.keys(scan.value.summary.byType), ["FIXME", "HACK", "NOTE", "TODO"]);
  } finally {
    rmSync(workspace, { recursive: true, force: true });
  }
});
