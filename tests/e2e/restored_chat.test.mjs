// The conversation the program reopens at start is shown in the chat view: after an answered
// conversation, the page loads again (as after a restart) and the answer is there without any
// click; the next message goes to the same conversation and shows below it.
// With KV_E2E_SCREENSHOTS set to a folder, the restored conversation is saved there.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { KEY, SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

const COMPOSER = "textarea[aria-label=Message]";
const ANSWER = "The restored answer of the agent.";

let session;
let folder;
before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-restored-chat-")));
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const page = (script, args) => session.app.execute(script, args);
const messageListText = () => page(`return document.querySelector("[data-testid=message-list]")?.textContent ?? ""`);

async function waitForComposer() {
  await waitFor(
    async () => (await page(`return document.querySelector(arguments[0])?.disabled`, [COMPOSER])) === false,
    "the composer to be ready",
    60000,
  );
}

// Types `text` into the composer, sends it, and answers the chat stream message it makes on
// `connection`.
async function sendMessage(connection, text) {
  await session.type(COMPOSER, text);
  await session.type(COMPOSER, KEY.ENTER);
  const { message } = await session.waitForMessage(
    (m, c) => c.id === connection.id && m.type === "ai_chat_stream" && m.data.message === text,
    `the chat stream of "${text}"`,
  );
  return message;
}

// The stored conversations of the signed-in user, as the interface saved them to prefs.json.
function storedConversations() {
  let prefs;
  try {
    prefs = JSON.parse(readFileSync(join(session.app.dataHome, "com.kestrovale.desktop", "prefs.json"), "utf8"));
  } catch {
    return [];
  }
  const key = Object.keys(prefs).find((name) => name.startsWith("session.conversations.by_user."));
  return key === undefined ? [] : prefs[key];
}

test("after a reload the reopened conversation shows its answer, and the next message goes below it", async () => {
  await session.openWorkspace(folder);
  const first = await session.waitForWorkspaceSession(folder);
  await waitForComposer();

  const question = await sendMessage(first, "What does this folder hold?");
  const { conversationId } = question.data;
  await session.send({ type: "stream_start", data: { messageId: "a1", conversationId } });
  await session.send({ type: "stream_token", data: { messageId: "a1", conversationId, token: "The restored" } });
  await session.send({ type: "stream_complete", data: { messageId: "a1", conversationId, fullResponse: ANSWER } });
  await waitFor(async () => (await messageListText()).includes(ANSWER), "the answer", 60000);
  // The reload reads what the interface stored; wait until the answer is written.
  await waitFor(
    async () =>
      storedConversations().some(
        (c) => c.id === conversationId && c.messages?.some((m) => m.role === "assistant" && m.content === ANSWER),
      ),
    "the answered conversation in prefs.json",
  );

  await session.app.run("setTimeout(() => location.reload(), 0);");
  const second = await session.waitForConnection(
    (c) => c.id > first.id && c.hello !== null,
    "the reloaded page's hello",
  );

  // No click: the chat view shows the conversation as soon as the page has restored the session.
  await waitFor(async () => (await messageListText()).includes(ANSWER), "the restored answer", 60000);
  const restored = await messageListText();
  assert.ok(restored.indexOf("What does this folder hold?") < restored.indexOf(ANSWER), restored);
  assert.equal(await page(`return document.body.textContent.includes("What can I help with")`), false);

  await session.waitForMessage(
    (m, c) => c.id === second.id && m.type === "checkpoint.list",
    "the reloaded page to take the handshake",
  );
  await waitForComposer();
  const next = await sendMessage(second, "And the tests?");
  assert.equal(next.data.conversationId, conversationId);
  assert.deepEqual(
    next.data.history.map((entry) => [entry.role, entry.content]),
    [
      ["user", "What does this folder hold?"],
      ["assistant", ANSWER],
    ],
  );
  await waitFor(async () => (await messageListText()).includes("And the tests?"), "the new message", 60000);
  const shown = await messageListText();
  assert.ok(shown.indexOf(ANSWER) < shown.indexOf("And the tests?"), shown);
  await session.saveScreenshot("restored-chat.png");
});
