// The chat view in the real program: a sent message shows as the user's bubble and goes to the
// gateway, the streamed answer is drawn as Markdown with a code block once it completes, and the
// gateway's report on the context window shows as the ring beside the model picker.
// With KV_E2E_SCREENSHOTS set to a folder, the answered conversation is saved there.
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
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-chat-")));
  writeFileSync(join(folder, "README.md"), "# app\n");
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const page = (script) => session.app.execute(script);

test("a sent message shows as a bubble and its streamed answer as a code block", async () => {
  await session.openWorkspace(folder);
  const connection = await session.waitForWorkspaceSession(folder);
  await waitFor(
    async () => (await page(`return document.querySelector("textarea[aria-label=Message]")?.disabled`)) === false,
    "the composer to be ready",
    60000,
  );

  await session.type("textarea[aria-label=Message]", "hello");
  await session.type("textarea[aria-label=Message]", ENTER);
  const stream = await session.waitForMessage(
    (m, c) => c.id === connection.id && m.type === "ai_chat_stream",
    "the chat stream",
  );
  const conversationId = stream.message.data.conversationId;
  assert.equal(typeof conversationId, "string");
  await waitFor(
    async () =>
      await page(
        `return [...document.querySelectorAll("[data-testid=message-list] .whitespace-pre-wrap")].some((e) => e.textContent === "hello")`,
      ),
    "the user's bubble",
  );

  await session.send({ type: "stream_start", data: { messageId: "a1", conversationId } });
  await session.send({ type: "stream_token", data: { messageId: "a1", conversationId, token: "```ts\nconst a" } });
  await session.send({
    type: "stream_complete",
    data: { messageId: "a1", conversationId, fullResponse: "```ts\nconst a = 1;\n```" },
  });

  const header = () =>
    page(
      `return [...document.querySelectorAll("[data-testid=message-list] figure figcaption")].map((e) => e.textContent)`,
    );
  await waitFor(async () => (await header()).some((text) => text.includes("TypeScript")), "the code block", 60000);
  const [caption] = await header();
  assert.match(caption, /^TypeScript1 line/);
  assert.equal(
    await page(`return document.querySelector("[data-testid=message-list] figure code")?.textContent`),
    "const a = 1;",
  );
  assert.equal(await page(`return document.querySelectorAll('[aria-label="streaming"]').length`), 0);

  // The gateway's report on the conversation's context window shows as the toolbar's ring.
  await session.send({
    type: "context.usage.update",
    data: {
      conversationId,
      contextUsage: {
        usedTokens: 12345,
        budgetTokens: 200000,
        percent: 42,
        model: "m",
        provider: "p",
        state: "warn",
        segments: { systemPrompt: 1000, tools: 2000, history: 345, currentTurn: 9000 },
      },
    },
  });
  const ringLabel = "Context window 42% full, 12.3K of 200.0K tokens used, warn.";
  await waitFor(
    async () => await page(`return document.querySelector('[aria-label="${ringLabel}"]') !== null`),
    "the context ring",
    60000,
  );
  await session.saveScreenshot("chat-answer.png");
});
