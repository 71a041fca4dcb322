// The agent's browser tools in the signed-in program: the gateway opens a real headless Chromium
// on a page of the workspace, lists its elements and closes it again, and the Agent cockpit shows
// the session under "Runtime surfaces". With KV_E2E_SCREENSHOTS set to a folder, the cockpit with
// the session's row is saved there.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";

import { DEFAULT_HELLO_ACK, KEY, SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

const root = new URL("../../", import.meta.url).pathname;
const BROWSER = join(root, "apps/desktop/native/tests/fixtures/browser/chromium-no-sandbox");
const PAGE = '<!doctype html><title>Fixture</title><button id="go">Go</button>\n';

let session;
let parent;
let workspace;
// The program's temporary folder, where its browser profiles go: no other program's are there.
let programTmp;

before(async () => {
  parent = realpathSync(mkdtempSync(join(tmpdir(), "kv-browser-")));
  workspace = join(parent, "app");
  programTmp = join(parent, "tmp");
  mkdirSync(workspace);
  mkdirSync(programTmp);
  writeFileSync(join(workspace, "page.html"), PAGE);
  session = await SignedInSession.start({
    helloAck: { ...DEFAULT_HELLO_ACK, features: { client: { browser: true } } },
    env: { KESTROVALE_BROWSER_PATH: BROWSER, TMPDIR: programTmp },
  });
});
after(async () => {
  await session?.stop();
  if (parent) rmSync(parent, { recursive: true, force: true });
});

// The live processes started with a browser profile inside the program's temporary folder.
function profileProcesses() {
  const marker = `--user-data-dir=${programTmp}/kestrovale-browser-`;
  const live = [];
  for (const name of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const state = stat.slice(stat.lastIndexOf(")") + 2).split(" ")[0];
      if (state === "Z" || state === "X") continue;
      if (readFileSync(`/proc/${name}/cmdline`, "utf8").includes(marker)) live.push(Number(name));
    } catch {
      // ended while we looked
    }
  }
  return live;
}

function browserPanelText() {
  return session.app.execute(
    `return document.querySelector('section[aria-label="Browser automation"]')?.textContent ?? null`,
  );
}

test("the gateway's browser tools drive a real Chromium and the cockpit shows the session", async () => {
  await session.openWorkspace(workspace);
  const connection = await session.waitForWorkspaceSession(workspace);
  const call = async (tool, requestId, args) => {
    await session.send(
      { type: "tool_call_request", data: { tool, requestId, args, conversationId: "conv-e2e" } },
      { connection: connection.id },
    );
    const found = await session.waitForMessage(
      (m, c) => c.id === connection.id && m.type === "tool_call_response" && m.requestId === requestId,
      `the response to ${tool}`,
      120000,
    );
    return found.message;
  };

  await session.send(
    { type: "conversation_created", data: { conversationId: "conv-e2e" } },
    { connection: connection.id },
  );
  const url = pathToFileURL(join(workspace, "page.html")).href;
  const opened = await call("browser_open", "b-open", { url });
  assert.equal(opened.success, true, JSON.stringify(opened));
  assert.equal(opened.conversationId, "conv-e2e");
  assert.deepEqual(Object.keys(opened.result), ["sessionId"]);
  const { sessionId } = opened.result;
  assert.match(sessionId, /^desktop-browser-\d+$/);
  assert.ok(profileProcesses().length > 0, "the session's browser runs with a profile in the program's folder");

  await session.chord(KEY.CONTROL, "2");
  await waitFor(async () => (await session.text("#root h1")) === "Agent cockpit", "the Agent cockpit");
  await session.app.execute(
    `const details = [...document.querySelectorAll("details")].find((d) =>
       d.querySelector("summary")?.textContent.includes("Runtime surfaces"));
     if (!details.open) details.querySelector("summary").click();`,
  );
  await waitFor(async () => {
    const text = await browserPanelText();
    return text?.includes(url) && text.includes("Active") && text.includes("Last: eval · browser_open");
  }, "the session's row in the browser automation panel");
  await session.app.execute(
    `document.querySelector('section[aria-label="Browser automation"]').scrollIntoView({ block: "center" });`,
  );
  await session.saveScreenshot("browser-automation.png");

  // The session answers as soon as its page exists, loaded or not: on a loaded machine the first
  // listing can come before the page's button, as it would for the agent, which asks again.
  let listed;
  let attempt = 0;
  await waitFor(
    async () => {
      attempt += 1;
      listed = await call("browser_get_elements", `b-elements-${attempt}`, { sessionId });
      assert.equal(listed.success, true, JSON.stringify(listed));
      return listed.result.elements.some((e) => e.selector === "#go" && e.label === "Go");
    },
    "the page's button among the listed elements",
    120000,
  );

  const closed = await call("browser_close", "b-close", { sessionId });
  assert.deepEqual(closed.result, { closed: true });
  assert.equal(closed.success, true);
  await waitFor(async () => {
    const text = await browserPanelText();
    return text?.includes("Last: close · browser_close") && text.includes("Active");
  }, "the closed session's row, still active");
  await waitFor(async () => profileProcesses().length === 0, "no browser process of the session's profile", 60000);
  assert.deepEqual(
    readdirSync(programTmp).filter((n) => n.startsWith("kestrovale-browser-")),
    [],
    "the session's profile folder is removed",
  );
});
