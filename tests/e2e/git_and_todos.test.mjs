// The workspace's git and TODO surfaces in the signed-in program: the gateway's "git.status" is
// answered from the open repository, a work unit's worktree request makes a real git worktree
// beside the workspace, and the TODO tab scans the workspace and syncs the findings.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { makeRepository } from "./git_repository.mjs";
import { KEY, SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

let session;
let parent;
let app;

before(async () => {
  parent = realpathSync(mkdtempSync(join(tmpdir(), "kv-git-")));
  app = join(parent, "app");
  makeRepository(app, parent, { "a.ts": "// TODO: fix\n" });
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
  if (parent) rmSync(parent, { recursive: true, force: true });
});

test("git status, a work unit's worktree and the TODO scan of the open repository", async () => {
  await session.openWorkspace(app);
  await session.waitForWorkspaceSession(app);

  await session.send({ type: "git.status", requestId: "g1" });
  const status = await session.waitForMessage(
    (m) => m.type === "git.status.result" && m.data?.requestId === "g1",
    "the git status answer",
  );
  assert.equal(status.message.data.success, true, JSON.stringify(status.message));
  assert.equal(status.message.data.branch, "main");

  await session.send({
    type: "workspace.worktree.create",
    requestId: "w1",
    data: { workUnitId: "u1", branchName: "feature/x" },
  });
  const worktree = await session.waitForMessage(
    (m) => m.type === "workspace.worktree.create.result" && m.requestId === "w1",
    "the worktree answer",
  );
  assert.equal(worktree.message.data.status, "ready", JSON.stringify(worktree.message));
  assert.equal(worktree.message.data.workUnitId, "u1");
  assert.ok(existsSync(join(parent, ".kestrovale-worktrees", "app-feature-x", "a.ts")));

  // Ctrl+4 as real key presses: the frame's shortcut opens the TODO tab.
  await session.chord(KEY.CONTROL, "4");
  await waitFor(async () => (await session.text("#root h1")) === "Code debt snapshot", "the TODO tab");

  await session.app.execute(
    `[...document.querySelectorAll("button")].find((b) => b.textContent === "Scan workspace").click();`,
  );
  const sync = await session.waitForMessage((m) => m.type === "todo.sync", "the TODO sync");
  const [item, ...rest] = sync.message.data.todos;
  assert.deepEqual(rest, []);
  assert.equal(sync.message.data.workspaceId, `desktop:${app}`);
  assert.equal(item.fileUri, join(app, "a.ts"));
  assert.equal(item.line, 1);
  assert.equal(item.type, "TODO");
  assert.equal("id" in item, false);
  await waitFor(
    async () => ((await session.text('ul[aria-label="TODO items"]')) ?? "").includes("a.ts:1"),
    "the scanned item in the list",
  );
  await session.saveScreenshot("todo-tab.png");
});
