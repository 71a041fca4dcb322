// The workspace gate of the signed-in program: a folder chosen there becomes the workspace, is
// remembered among the recent workspaces, and names the workspace on the gateway connection.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, before, test } from "node:test";

import { SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

let session;
let folder;
before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-gate-")));
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// The connection whose hello names `folder`, newer than `afterId`, and the checkpoint list request
// the interface sends on it once the gateway has acknowledged the hello.
async function workspaceConnection(afterId) {
  const connection = await session.waitForConnection(
    (c) => c.id > afterId && c.hello?.workspaceRoot === folder,
    "a hello naming the workspace",
  );
  const { message } = await session.waitForMessage(
    (m, c) => c.id === connection.id && m.type === "checkpoint.list",
    "the checkpoint list request of the workspace",
  );
  return { connection, message };
}

// Forgets the current workspace of the signed-in user while keeping the recent ones, as the
// interface stores them, and reloads the page: the gate shows again, with its recent list.
async function reloadWithoutCurrentWorkspace() {
  await session.app.run(`
    const k = window.__KESTROVALE__;
    const rid = await k.invoke("plugin:store|load", { path: "prefs.json" });
    const keys = await k.invoke("plugin:store|keys", { rid });
    for (const key of keys.filter((key) => key.startsWith("session.workspace.by_user."))) {
      await k.invoke("plugin:store|delete", { rid, key });
    }
    await k.invoke("plugin:store|save", { rid });
    setTimeout(() => location.reload(), 0);`);
}

test("a folder chosen at the gate opens, is listed as recent and names the connection's workspace", async () => {
  await session.openWorkspace(folder);
  const workspaceId = `desktop:${folder}`;
  const opened = await workspaceConnection(0);
  assert.equal(opened.connection.hello.metadata.workspaceId, workspaceId);
  assert.equal(opened.message.data.workspaceId, workspaceId);

  await reloadWithoutCurrentWorkspace();
  await waitFor(
    async () => (await session.text("#root section h2")) === "Recent workspaces",
    "the gate's recent workspaces",
    60000,
  );
  const shown = await session.app.execute(
    `return [...document.querySelectorAll("#root section li button")].map((b) =>
       [...b.querySelectorAll("span")].map((s) => s.textContent));`,
  );
  assert.deepEqual(shown, [[`${basename(folder)}${folder}`, basename(folder), folder, "Open"]]);

  // Picking it from the list opens it again, under the same workspace id.
  await session.click("#root section li button");
  const reopened = await workspaceConnection(opened.connection.id);
  assert.equal(reopened.connection.hello.metadata.workspaceId, workspaceId);
  assert.equal(reopened.message.data.workspaceId, workspaceId);
});
