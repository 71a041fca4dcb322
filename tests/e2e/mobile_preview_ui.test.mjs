// The mobile preview as the user meets it, in the build with the preview switched on: a workspace
// with an Expo project brings the chat's ready prompt, "Open preview" starts the stand-in Expo
// server and opens the phone-sized window framing it, an error the server prints on standard error
// becomes a card in the chat whose "Fix this →" fills the composer, and the page's close button
// stops the server and closes the window. A project without its Expo command, in a folder whose
// name holds a space, gets the needs-setup prompt with an install command that a shell can run.
// With KV_E2E_SCREENSHOTS set to a folder, the screen is saved there at each step.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";

import { SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const standin = join(root, "tests", "fixtures", "expo-standin.js");
const binary =
  process.env.KESTROVALE_MOBILE_PREVIEW_APP_BINARY ??
  join(root, "build/test/apps/desktop/native/kestrovale-desktop-mobile-preview");

let session;
let workspace;
let spaced;
before(async () => {
  spaced = realpathSync(mkdtempSync(join(tmpdir(), "kv expo setup-")));
  writeFileSync(join(spaced, "package.json"), '{"name":"spaced","dependencies":{"expo":"~52.0.0"}}');
  workspace = realpathSync(mkdtempSync(join(tmpdir(), "kv-expo-ui-")));
  mkdirSync(join(workspace, "node_modules", ".bin"), { recursive: true });
  writeFileSync(join(workspace, "package.json"), '{"name":"phone","dependencies":{"expo":"~52.0.0"}}');
  copyFileSync(standin, join(workspace, "node_modules", ".bin", "expo"));
  chmodSync(join(workspace, "node_modules", ".bin", "expo"), 0o755);
});
after(async () => {
  await session?.stop();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
  if (spaced) rmSync(spaced, { recursive: true, force: true });
});

function saveScreenshot(name) {
  const dir = process.env.KV_E2E_SCREENSHOTS;
  if (!dir) return;
  execFileSync("import", ["-window", "root", join(dir, name)], {
    env: { ...process.env, DISPLAY: session.display.display },
  });
}

const pageText = () => session.text("#root");
const clickButton = (label) =>
  session.app.execute(
    `const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]);
     button?.click();
     return button !== undefined;`,
    [label],
  );

// Runs `script` (an expression) in the preview window's page and answers its value, relayed to
// the main window as an event: the driver reads only the main window.
function inPreview(script) {
  return session.app.run(
    `const k = window.__KESTROVALE__;
    let answer;
    const handler = k.transformCallback((e) => { answer = e.payload; });
    const eventId = await k.invoke("plugin:event|listen", { event: "test:relay", handler });
    const relay = "Promise.resolve(" + args[0] + ").then((value) => window.__KESTROVALE__.invoke(" +
      "'plugin:event|emit', { event: 'test:relay', payload: { value: value ?? null } })) && undefined";
    for (let i = 0; i < 100 && answer === undefined; i++) {
      await k.invoke("plugin:test|eval", { label: "mobile-preview", script: relay });
      for (let j = 0; j < 10 && answer === undefined; j++) await new Promise((r) => setTimeout(r, 50));
    }
    await k.invoke("plugin:event|unlisten", { event: "test:relay", eventId });
    return answer?.value;`,
    [script],
  );
}

const windowDetails = async () =>
  (await session.invoke("plugin:test|window_details", { label: "mobile-preview" })).value ?? null;

test("the ready prompt opens the framed preview, a server error reaches the chat, and close stops it all", async () => {
  session = await SignedInSession.start({ binary });
  await session.openWorkspace(workspace);
  await waitFor(async () => (await pageText())?.includes("Mobile preview is ready"), "the ready prompt", 60000);
  assert.match(await pageText(), /Open a live phone preview for .* while Kestrovale builds\./);
  saveScreenshot("mobile-preview-prompt.png");

  assert.equal(await clickButton("Open preview"), true);
  await waitFor(async () => (await windowDetails()) !== null, "the preview window", 60000);
  const port = Number(new URL((await windowDetails()).uri).searchParams.get("port"));
  assert.ok(port >= 19006 && port <= 19036, `port ${port}`);
  let framed;
  await waitFor(
    async () => {
      framed = await inPreview(`document.querySelector("iframe")?.getAttribute("src")`);
      return framed === `http://localhost:${port}`;
    },
    "the page to frame the dev server",
    60000,
  ).catch((error) => assert.fail(`${error.message}; framed ${framed}`));
  saveScreenshot("mobile-preview-window.png");

  const stderr = Buffer.from("TypeError: x is undefined\n    at foo (a.js:1:2)\n\n").toString("hex");
  const printed = await fetch(`http://127.0.0.1:${port}/print?stream=stderr&hex=${stderr}`);
  assert.equal(printed.status, 200);
  await waitFor(async () => (await pageText())?.includes("Preview error: TypeError"), "the error card", 60000);
  assert.equal(await clickButton("Fix this →"), true);
  const field = () => session.app.execute('return document.querySelector("textarea[aria-label=Message]")?.value');
  await waitFor(
    async () =>
      (await field()) ===
      "There is a mobile preview error in this project:\n\nTypeError: x is undefined\nat foo (a.js:1:2)\n\nFix it.",
    "the fix prompt in the composer",
  );
  saveScreenshot("mobile-preview-error-card.png");

  const close = `document.querySelector('button[aria-label="Close"]').click()`;
  await session.invoke("plugin:test|eval", { label: "mobile-preview", script: close });
  await waitFor(async () => (await windowDetails()) === null, "the preview window to close", 60000);
  const status = await session.invoke("mobile_preview_status", { workspacePath: workspace, projectRoot: workspace });
  assert.deepEqual(status, { ok: true, value: { projectRoot: workspace, running: false, recentLogLines: [] } });
});

test("a project without its Expo command asks for the install, with the folder quoted for the shell", async () => {
  await session?.stop();
  session = await SignedInSession.start({ binary });
  await session.openWorkspace(spaced);
  await waitFor(async () => (await pageText())?.includes("Mobile preview needs setup"), "the setup prompt", 60000);
  const command = await session.app.execute('return document.querySelector("aside[role=status] pre")?.textContent');
  assert.equal(command, `cd '${spaced}' && npm install`);
  execFileSync("sh", ["-c", `${command.replace(" && npm install", "")} && test "$(pwd)" = '${spaced}'`]);
  await session.saveScreenshot("mobile-preview-setup-prompt.png");
});
