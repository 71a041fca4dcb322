// The Agent cockpit in the signed-in program: opening it on a git repository runs one git status
// and shows the branch, "Refresh diff" lists a changed tracked file, and a command the gateway
// asks for appears in "Command lifecycle" with its output.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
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
  parent = realpathSync(mkdtempSync(join(tmpdir(), "kv-ops-")));
  app = join(parent, "app");
  makeRepository(app, parent, { "a.ts": "export const a = 1;\n" });
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
  if (parent) rmSync(parent, { recursive: true, force: true });
});

// The text of the section labelled `title`, or null.
function panelText(title) {
  return session.app.execute(
    `return document.querySelector('section[aria-label="' + arguments[0] + '"]')?.textContent ?? null`,
    [title],
  );
}

test("the cockpit's git runner, change review and command lifecycle", async () => {
  await session.openWorkspace(app);
  const connection = await session.waitForWorkspaceSession(app);

  await session.chord(KEY.CONTROL, "2");
  await waitFor(async () => (await session.text("#root h1")) === "Agent cockpit", "the Agent cockpit");
  await waitFor(async () => (await panelText("Git runner"))?.includes("main"), "the branch after the git status");

  writeFileSync(join(app, "a.ts"), "export const a = 2;\n");
  await session.app.execute(
    `[...document.querySelectorAll("button")].find((b) => b.textContent === "Refresh diff").click();`,
  );
  await waitFor(async () => (await panelText("Change review"))?.includes("a.ts"), "the changed file in the review");

  await session.send(
    { type: "tool_call_request", data: { tool: "run_command", requestId: "c1", args: { command: "printf hi" } } },
    { connection: connection.id },
  );
  const answer = await session.waitForMessage(
    (m, c) => c.id === connection.id && m.type === "tool_call_response" && m.requestId === "c1",
    "the command's tool_call_response",
  );
  assert.equal(answer.message.success, true, JSON.stringify(answer.message));
  await waitFor(async () => {
    const text = await panelText("Command lifecycle");
    return text?.includes("printf hi") && text.includes("completed") && text.includes("hi");
  }, "the command's row");
  await session.saveScreenshot("operations-centre.png");
});
