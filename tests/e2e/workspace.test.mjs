// Opening a workspace in the real program: the GTK folder picker, answered through the test
// commands since no user is there to pick. Then the git worktree and checkpoint commands on a real
// repository.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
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
    const gitEnv = {
      ...process.env,
      HOME: parent,
      GIT_CONFIG_NOSYSTEM: "1",
      GIT_AUTHOR_NAME: "Test",
      GIT_AUTHOR_EMAIL: "test@example.com",
      GIT_COMMITTER_NAME: "Test",
      GIT_COMMITTER_EMAIL: "test@example.com",
    };
    const git = (...args) => execFileSync("git", args, { cwd: app, env: gitEnv, encoding: "utf8" }).trim();
    execFileSync("git", ["init", "-q", "-b", "main", app], { env: gitEnv });
    writeFileSync(join(app, "a.txt"), "one\n");
    git("add", "a.txt");
    git("commit", "-q", "-m", "first");
    const first = git("rev-parse", "HEAD");

    const created = await invoke("workspace_create_worktree", { workspace: app, args: { branchName: " feature/x " } });
    const worktree = join(parent, ".kestrovale-worktrees", "app-feature-x");
    assert.deepEqual(created, { ok: true, value: { path: worktree, branchName: "feature/x", baseRef: "HEAD" } });
    const createArgs = { workspace: app, args: { branchName: "feature/x" } };
    assert.deepEqual(await answerKeys("workspace_create_worktree", createArgs), ["path", "branchName", "baseRef"]);
    assert.match(git("worktree", "list", "--porcelain"), /branch refs\/heads\/feature\/x/);

    writeFileSync(join(worktree, "a.txt"), "two\n");
    execFileSync("git", ["commit", "-q", "-am", "second"], { cwd: worktree, env: gitEnv });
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
