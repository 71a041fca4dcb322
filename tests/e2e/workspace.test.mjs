// Opening a workspace in the real program: the GTK folder picker, answered through the test
// commands since no user is there to pick. Then the file commands and the TODO scan on a folder,
// and the git worktree and checkpoint commands on a real repository.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, before, test } from "node:test";

import { makeRepository } from "./git_repository.mjs";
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
// The keys of a command's answer in the order the page received them (the driver's own reply may
// reorder them).
const answerKeys = (cmd, args) =>
  app.run("return Object.keys(await window.__KESTROVALE__.invoke(args[0], args[1]))", [cmd, args]);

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

test("a work unit's worktree, checkpoint and restore run through the program's git", async () => {
  const parent = realpathSync(mkdtempSync(join(tmpdir(), "kv-repo-")));
  try {
    const app = join(parent, "app");
    const git = makeRepository(app, parent, { "a.txt": "one\n" });
    const first = git("rev-parse", "HEAD");

    const created = await invoke("workspace_create_worktree", { workspace: app, args: { branchName: " feature/x " } });
    const worktree = join(parent, ".kestrovale-worktrees", "app-feature-x");
    assert.deepEqual(created, { ok: true, value: { path: worktree, branchName: "feature/x", baseRef: "HEAD" } });
    const createArgs = { workspace: app, args: { branchName: "feature/x" } };
    assert.deepEqual(await answerKeys("workspace_create_worktree", createArgs), ["path", "branchName", "baseRef"]);
    assert.match(git("worktree", "list", "--porcelain"), /branch refs\/heads\/feature\/x/);

    writeFileSync(join(worktree, "a.txt"), "two\n");
    git("-C", worktree, "commit", "-q", "-am", "second");
    const checkpoint = await invoke("workspace_create_checkpoint", {
      workspace: app,
      args: { worktreePath: worktree },
    });
    const second = checkpoint.value.refSha;
    assert.notEqual(second, first);

    const preview = await invoke("workspace_checkpoint_restore_preview", {
      workspace: app,
      args: { refSha: first, worktreePath: worktree },
    });
    assert.equal(preview.ok, true, JSON.stringify(preview));
    assert.deepEqual(
      await answerKeys("workspace_checkpoint_restore_preview", {
        workspace: app,
        args: { refSha: first, worktreePath: worktree },
      }),
      ["baseRef", "targetRef", "diff", "changedFiles", "truncated"],
    );
    assert.deepEqual([preview.value.baseRef, preview.value.targetRef], [second, first]);
    assert.deepEqual(preview.value.changedFiles, ["a.txt"]);

    const applied = await invoke("workspace_checkpoint_restore_apply", {
      workspace: app,
      args: { diff: preview.value.diff, worktreePath: worktree },
    });
    assert.deepEqual(applied, {
      ok: true,
      value: { preApplyRef: second, postApplyRef: second, changedFiles: ["a.txt"] },
    });
    assert.equal(readFileSync(join(worktree, "a.txt"), "utf8"), "one\n");

    const removed = await invoke("workspace_remove_worktree", { workspace: app, args: { path: worktree } });
    assert.deepEqual(removed, { ok: true, value: { path: worktree, branchName: "", baseRef: "" } });
    assert.doesNotMatch(git("worktree", "list"), /feature/);
  } finally {
    rmSync(parent, { recursive: true, force: true });
  }
});

// The file commands as the page receives them, with their records' keys in the order the page's
// types declare them.
test("the file commands list, save and read a workspace, and the TODO scan grades its markers", async () => {
  const workspace = realpathSync(mkdtempSync(join(tmpdir(), "kv-files-")));
  try {
    writeFileSync(join(workspace, "a.ts"), "// TODO(alice): fix login\n");
    writeFileSync(join(workspace, ".env"), "KEY=1\n");
    mkdirSync(join(workspace, "node_modules"));
    writeFileSync(join(workspace, "node_modules", "x.js"), "// FIXME: never seen\n");

    const content = "\uFEFF// TODO(alice): fix login\r\n";
    assert.deepEqual(await invoke("workspace_write_file", { workspace, path: "a.ts", content }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await invoke("workspace_read_file", { workspace, path: "a.ts" }), { ok: true, value: content });
    assert.deepEqual(await invoke("workspace_read_file", { workspace, path: ".env" }), {
      ok: false,
      error: "Kestrovale blocks local access to protected files.",
    });
    assert.deepEqual(await invoke("workspace_write_file", { workspace, path: "../x", content }), {
      ok: false,
      error: "path is outside the workspace",
    });

    const listed = await invoke("workspace_list_files", { workspace, opts: null });
    assert.deepEqual(
      listed.value.map((entry) => [entry.path, entry.relPath, entry.name, entry.kind, entry.size]),
      [[join(workspace, "a.ts"), "a.ts", "a.ts", "file", Buffer.byteLength(content)]],
    );
    const entryKeys = await app.run(
      "return (await window.__KESTROVALE__.invoke(args[0], args[1])).map((entry) => Object.keys(entry))",
      ["workspace_list_files", { workspace }],
    );
    assert.deepEqual(entryKeys, [["path", "relPath", "name", "kind", "size", "mtime"]]);

    const dropped = await invoke("read_dropped_file", { path: join(workspace, ".env") });
    assert.deepEqual(dropped.value, {
      path: join(workspace, ".env"),
      name: ".env",
      size: 6,
      content: Buffer.from("KEY=1\n").toString("base64"),
    });
    assert.deepEqual(await answerKeys("read_dropped_file", { path: join(workspace, ".env") }), [
      "path",
      "name",
      "size",
      "content",
    ]);

    const scan = await invoke("workspace_scan_todos", { workspace });
    assert.equal(scan.ok, true, JSON.stringify(scan));
    assert.deepEqual(
      scan.value.todos.map((item) => [item.type, item.assignee, item.text, item.line, item.riskScore, item.riskLevel]),
      [["TODO", "alice", "fix login", 1, 48, "medium"]],
    );
    const scanKeys = await app.run(
      `const result = await window.__KESTROVALE__.invoke(args[0], args[1]);
       return [Object.keys(result), Object.keys(result.todos[0]), Object.keys(result.summary),
               Object.keys(result.summary.byType)];`,
      ["workspace_scan_todos", { workspace }],
    );
    assert.deepEqual(scanKeys, [
      ["todos", "summary"],
      [
        "text",
        "fileUri",
        "line",
        "type",
        "relativePath",
        "column",
        "sourceLine",
        "assignee",
        "language",
        "lastModifiedAt",
        "ageDays",
        "freshness",
        "riskScore",
        "riskLevel",
      ],
      [
        "total",
        "scannedFiles",
        "matchedFiles",
        "durationMs",
        "lastScanAt",
        "byType",
        "byAssignee",
        "highRiskCount",
        "staleCount",
      ],
      ["FIXME", "HACK", "NOTE", "TODO"],
    ]);
  } finally {
    rmSync(workspace, { recursive: true, force: true });
  }
});
