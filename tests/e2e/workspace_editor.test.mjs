// The workspace in the signed-in program: the sidebar's file tree, editing and saving a file in
// the code editor, the gateway reading the saved file back, and the HTML preview frame, which
// must not reach native code. With KV_E2E_SCREENSHOTS set to a folder, the editor and the
// preview are saved there as editor.png and preview.png.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { KEY, SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

let session;
let folder;
before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-editor-")));
  mkdirSync(join(folder, "src"));
  writeFileSync(join(folder, "src", "a.ts"), "one\n");
  mkdirSync(join(folder, "site"));
  writeFileSync(join(folder, "site", "index.html"), "<html><head></head><body><h1>Local page</h1></body></html>\n");
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const SIDEBAR = '//aside[@aria-label="Sidebar"]';

// The driver's reference to the element at `xpath`, and its id.
const reference = (xpath) => session.app.command("POST", "/element", { using: "xpath", value: xpath });
const element = async (xpath) => Object.values(await reference(xpath))[0];

// A real click (pointer events included) on the element at `xpath`.
async function click(xpath) {
  await session.app.command("POST", `/element/${await element(xpath)}/click`, {});
}

// The sidebar's tree rows: [name, expanded or null] in order.
const treeRows = () =>
  session.app.execute(`
    const section = [...document.querySelectorAll('aside[aria-label="Sidebar"] section')]
      .find((s) => s.querySelector("button")?.textContent === "Files");
    return [...(section?.querySelectorAll("li button") ?? [])]
      .map((b) => [b.textContent, b.getAttribute("aria-expanded")]);`);

const title = () => session.text('section[aria-label="Code editor"] h2');
const fileText = () => readFileSync(join(folder, "src", "a.ts"), "utf8");

test("the tree opens a file in the editor, Ctrl+S saves it, and the gateway reads the saved text", async () => {
  await session.openWorkspace(folder);
  let rows;
  await waitFor(
    async () => {
      rows = await treeRows();
      return rows.some(([name]) => name === "a.ts");
    },
    "the tree to list src/a.ts",
    60000,
  );
  assert.deepEqual(rows, [
    ["site", "true"],
    ["index.html", null],
    ["src", "true"],
    ["a.ts", null],
  ]);

  await click(`${SIDEBAR}//button[normalize-space(.)="a.ts"]`);
  await waitFor(async () => (await session.text(".cm-content")) === "one", "the editor to show a.ts", 60000);
  assert.equal(await title(), "a.ts");

  const surface = await element('//*[contains(@class, "cm-content")]');
  await session.app.command("POST", `/element/${surface}/click`, {});
  await session.chord(KEY.CONTROL, KEY.END);
  await session.app.command("POST", `/element/${surface}/value`, { text: "two" });
  await waitFor(async () => (await title()) === "a.ts *", "the tab to turn dirty");
  await session.chord(KEY.CONTROL, "s");
  await waitFor(async () => fileText() === "one\ntwo", "the file to be saved", 60000);
  await waitFor(async () => (await title()) === "a.ts", "the tab to turn clean");
  await session.saveScreenshot("editor.png");

  await session.waitForConnection((c) => c.open && c.hello?.workspaceRoot === folder, "the workspace's connection");
  await session.send({ type: "fs:read_file", requestId: "e2e-read", data: { path: "src/a.ts" } });
  const { message } = await session.waitForMessage(
    (m) => m.type === "file_content" && m.requestId === "e2e-read",
    "the file's content",
  );
  assert.deepEqual(message.data, { requestId: "e2e-read", path: "src/a.ts", content: "one\ntwo" });
});

test("the HTML preview frame has no bridge and its posts to the message handler run nothing", async () => {
  await click(`${SIDEBAR}//button[normalize-space(.)="index.html"]`);
  await waitFor(async () => (await title()) === "index.html", "the editor to show index.html", 60000);
  await click('//button[normalize-space(.)="Preview"]');
  const frame = await reference('//iframe[@title="HTML preview"]');
  assert.equal(
    await session.app.execute('return document.querySelector("iframe").getAttribute("sandbox")'),
    "allow-forms allow-modals allow-popups allow-scripts",
  );
  await session.saveScreenshot("preview.png");

  const target = join(folder, "probe.txt");
  await session.app.command("POST", "/frame", { id: frame });
  let probe;
  try {
    probe = await session.app.run(
      `const handler = window.webkit?.messageHandlers?.kestrovale;
       const post = async (message) => {
         try { return JSON.parse(await handler.postMessage(JSON.stringify(message))); }
         catch (error) { return { thrown: String(error) }; }
       };
       const write = { cmd: "workspace_write_file", payload: { workspace: args[0], path: "probe.txt", content: "x" } };
       return {
         bridge: typeof window.__KESTROVALE__,
         handler: typeof handler,
         withoutKey: await post(write),
         guessedKey: await post({ key: "00000000000000000000000000000000", ...write }),
       };`,
      [folder],
    );
  } finally {
    await session.app.command("POST", "/frame/parent", {});
  }
  const refused = { ok: false, value: "Command workspace_write_file not allowed by ACL" };
  assert.deepEqual(probe, { bridge: "undefined", handler: "object", withoutKey: refused, guessedKey: refused });
  assert.equal(existsSync(target), false);
  assert.equal(fileText(), "one\ntwo");

  const own = await session.invoke("workspace_read_file", { workspace: folder, path: "src/a.ts" });
  assert.deepEqual(own, { ok: true, value: "one\ntwo" });
});

test("closing a dirty tab asks the page's question and keeps the tab on Cancel", async () => {
  await click('//*[@role="tab"][normalize-space(.)="a.ts"]');
  await waitFor(async () => (await title()) === "a.ts", "the editor to show a.ts");
  const surface = await element('//*[contains(@class, "cm-content")]');
  await session.app.command("POST", `/element/${surface}/click`, {});
  await session.app.command("POST", `/element/${surface}/value`, { text: "!" });
  await waitFor(async () => (await title()) === "a.ts *", "the tab to turn dirty");

  await click('//button[@aria-label="Close a.ts"]');
  assert.equal(await session.app.command("GET", "/alert/text"), "Close a.ts without saving?");
  await session.app.command("POST", "/alert/dismiss", {});
  assert.equal(await title(), "a.ts *");

  await click('//button[@aria-label="Close a.ts"]');
  await session.app.command("POST", "/alert/accept", {});
  await waitFor(async () => (await title()) === "index.html", "the other tab to be shown");
  assert.equal(fileText(), "one\ntwo");
});
