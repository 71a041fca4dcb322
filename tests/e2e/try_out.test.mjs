// The test gateway's try-out mode (what `scripts/run --test-gateway` starts) with the real
// program: the gateway's own greeting makes the runtime ready once a folder is open, and a chat
// message gets the gateway's own streamed answer, quoting it.
// With KV_E2E_SCREENSHOTS set to a folder, the answered conversation is saved there.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { KEY, SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

let session;
let folder;
before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-try-out-")));
  // No greeting from the test: the gateway greets on its own.
  session = await SignedInSession.start({ helloAck: null, gatewayArgs: ["--try-out"] });
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const page = (script) => session.app.execute(script);

test("in a try-out the runtime becomes ready and a chat message gets the test gateway's answer", async () => {
  await session.openWorkspace(folder);
  await waitFor(
    async () => (await page(`return document.querySelector("textarea[aria-label=Message]")?.disabled`)) === false,
    "the composer to be ready",
    60000,
  );

  await session.type("textarea[aria-label=Message]", "Does the chat work?");
  await session.type("textarea[aria-label=Message]", KEY.ENTER);
  const answer = () =>
    page(`return [...document.querySelectorAll("[data-testid=message-list] blockquote")].map((e) => e.textContent)`);
  await waitFor(
    async () => (await answer()).some((text) => text.includes("Does the chat work?")),
    "the quoted message",
    60000,
  );
  const shown = await page(`return document.querySelector("[data-testid=message-list]").textContent`);
  assert.match(shown, /This is the Kestrovale test gateway, not the online platform/);
  await waitFor(
    async () => (await page(`return document.querySelectorAll('[aria-label="streaming"]').length`)) === 0,
    "the end of the stream",
  );

  const frames = (await session.connections()).flatMap((c) =>
    c.frames.filter((f) => f.kind === "text").map((f) => JSON.parse(f.data)),
  );
  assert.ok(frames.some((m) => m.type === "ai_chat_stream" && m.data.message === "Does the chat work?"));
  await session.saveScreenshot("try-out-answer.png");
});
