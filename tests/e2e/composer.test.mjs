// The chat composer in the signed-in program: a message typed with a folder open goes to the
// gateway as a new conversation's first chat stream and the field empties; the custom modes of
// the settings page ask the gateway for their list and show its answer.
// With KV_E2E_SCREENSHOTS set to a folder, the composer and the panel are saved there.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

// WebDriver's key code for Enter.
const ENTER = "\uE007";

let session;
let folder;
before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-composer-")));
  writeFileSync(join(folder, "README.md"), "# app\n");
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const fieldValue = () =>
  session.app.execute('return document.querySelector("textarea[aria-label=Message]")?.value ?? null');

test("a message typed in the composer goes out as a new conversation's chat stream", async () => {
  await session.openWorkspace(folder);
  const connection = await session.waitForWorkspaceSession(folder);

  await session.type("textarea[aria-label=Message]", "hello");
  await session.saveScreenshot("composer-typed.png");
  await session.type("textarea[aria-label=Message]", ENTER);

  const stream = await session.waitForMessage(
    (m, c) => c.id === connection.id && m.type === "ai_chat_stream",
    "the chat stream",
  );
  const data = stream.message.data;
  assert.equal(data.message, "hello");
  assert.equal(data.mode, "aiChat");
  assert.equal(data.targetSession, "runtime-1");
  assert.equal(data.workspaceId, `desktop:${folder}`);
  assert.equal(data.requestId, data.messageId);

  const active = await session.waitForMessage(
    (m, c) =>
      c.id === connection.id && m.type === "set_active_conversation" && m.data?.conversationId === data.conversationId,
    "the conversation to be made active",
  );
  assert.equal(active.message.data.targetSession, "runtime-1");
  const frames = (await session.connections()).find((c) => c.id === connection.id).frames;
  const types = frames.filter((f) => f.kind === "text").map((f) => JSON.parse(f.data).type);
  assert.ok(
    types.indexOf("set_active_conversation") < types.indexOf("ai_chat_stream"),
    `set_active_conversation comes first: ${types.join(", ")}`,
  );
  await waitFor(async () => (await fieldValue()) === "", "the field to empty");
  await session.saveScreenshot("composer-sent.png");
});

test("the gateway's history and conversation requests are answered from this desktop", async () => {
  const stream = await session.waitForMessage((m) => m.type === "ai_chat_stream", "the chat stream");
  const conversationId = stream.message.data.conversationId;

  await session.send({ type: "get_conversation_history", requestId: "h1" });
  const history = await session.waitForMessage(
    (m) => m.type === "conversation_history_response" && m.data?.requestId === "h1",
    "the history answer",
  );
  assert.equal(history.message.requestId, undefined);
  assert.equal(history.message.data.success, true);
  const [preview] = history.message.data.conversations;
  assert.equal(preview.id, conversationId);
  assert.equal(preview.title, "hello");
  assert.deepEqual(preview.metadata, { sourceSurface: "desktop_app" });

  await session.send({ type: "get_conversation", requestId: "g1", conversationId, workspaceId: `desktop:${folder}` });
  const single = await session.waitForMessage(
    (m) => m.type === "conversation_response" && m.data?.requestId === "g1",
    "the conversation answer",
  );
  assert.equal(single.message.data.success, true);
  assert.deepEqual(
    single.message.data.conversation.messages.map((m) => [m.role, m.content]),
    [["user", "hello"]],
  );
});

test("Settings → Custom Modes asks for the list and shows the gateway's modes", async () => {
  await session.app.execute(
    `window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true }));`,
  );
  await waitFor(
    async () => (await session.element('input[placeholder="Run a command..."]')) !== undefined,
    "the palette",
  );
  await session.type('input[placeholder="Run a command..."]', "Open Settings");
  const option = await session.app.command("POST", "/element", {
    using: "xpath",
    value: '//*[@role="option"][contains(normalize-space(.), "Open Settings")]',
  });
  await session.app.command("POST", `/element/${Object.values(option)[0]}/click`, {});
  await waitFor(async () => (await session.text("#root h1")) === "Settings", "the settings page", 60000);

  const list = await session.waitForMessage((m) => m.type === "mode.list", "the custom mode list request");
  assert.deepEqual(list.message, { type: "mode.list", data: {} });
  await session.send({
    type: "custom_modes_response",
    data: { type: "mode_list", modes: [{ id: "m1", name: "Reviewer", icon: "eye" }] },
  });
  await waitFor(
    async () =>
      (
        await session.app.execute(
          `return [...document.querySelectorAll('select[aria-label="Custom mode"] option')].map((o) => o.textContent)`,
        )
      ).includes("Reviewer"),
    "Reviewer among the custom modes",
  );
  await session.app.execute(`document.getElementById("custom-modes")?.scrollIntoView()`);
  await session.saveScreenshot("custom-modes.png");

  const diagnostics = () => session.app.execute(`return document.getElementById("diagnostics")?.textContent ?? ""`);
  await waitFor(async () => (await diagnostics()).includes("DesktopStandalone"), "the desktop status");
  assert.match(await diagnostics(), /Target session\s*runtime-1/);
  await session.app.execute(`document.getElementById("diagnostics")?.scrollIntoView()`);
  await session.saveScreenshot("diagnostics.png");
});
