// The activity strip and the plan card in the signed-in program: a desktop tool call shows as an
// entity of the strip with its card in the run details, and a generated plan shows as a draft plan
// card whose "Accept plan" sends the acceptance to the gateway. A failed call's raw parameters
// show in the order the gateway wrote them.
// With KV_E2E_SCREENSHOTS set to a folder, the run details and the plan card are saved there.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

let session;
let folder;
before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-activity-")));
  writeFileSync(join(folder, "notes.txt"), "hello\n");
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

async function click(xpath) {
  const found = await session.app.command("POST", "/element", { using: "xpath", value: xpath });
  await session.app.command("POST", `/element/${Object.values(found)[0]}/click`, {});
}

const textOf = (selector) =>
  session.app.execute(`return document.querySelector(${JSON.stringify(selector)})?.innerText ?? null`);

test("a tool call shows in the activity strip and a draft plan is accepted from its card", async () => {
  await session.openWorkspace(folder);
  const connection = await session.waitForWorkspaceSession(folder);
  const send = (type, data) => session.send({ type, data }, { connection: connection.id });

  await send("conversation_created", { conversationId: "c1" });
  await send("tool_call_request", {
    tool: "read_file",
    requestId: "t1",
    args: { path: "notes.txt" },
    conversationId: "c1",
  });
  await waitFor(
    async () => (await session.app.execute("return document.body.innerText")).includes("Activity"),
    "the strip",
  );
  await click('//button[contains(normalize-space(.), "Activity")]');
  await waitFor(
    async () => (await textOf('section[aria-label="Run details"]'))?.includes("Read notes.txt") === true,
    "run details",
  );
  const details = await textOf('section[aria-label="Run details"]');
  assert.ok(details.includes("1 event"), details);
  assert.match(details, /\btool\b/i);
  await session.saveScreenshot("activity-run-details.png");
  await click('//button[@aria-label="Close run details"]');

  await send("ai.plan.generated", {
    conversationId: "c1",
    plan: { id: "p1", steps: [{ id: "s1", description: "Run tests" }] },
  });
  await waitFor(
    async () => (await textOf('section[aria-label="Plan"]'))?.includes("Run tests") === true,
    "the plan card",
  );
  assert.ok((await textOf('section[aria-label="Plan"]')).includes("draft"));
  await session.saveScreenshot("plan-card.png");
  await click('//section[@aria-label="Plan"]//button[normalize-space(.)="Accept plan"]');
  const accept = await session.waitForMessage(
    (m, c) => c.id === connection.id && m.type === "ai.plan.accept",
    "the acceptance",
  );
  assert.equal(accept.message.data?.planId ?? accept.message.planId, "p1");
  assert.equal(accept.message.data?.targetSession ?? accept.message.targetSession, "runtime-1");
});

// Runs after the test above, in the workspace it opened.
test("a failed tool call shows its raw parameters in the order the gateway wrote them", async () => {
  const connection = await session.waitForWorkspaceSession(folder);
  await session.send(
    {
      type: "tool_call_request",
      data: {
        tool: "read_file",
        requestId: "t2",
        args: { path: "missing.txt", start_line: 2, end_line: 1 },
        conversationId: "c1",
      },
    },
    { connection: connection.id },
  );
  // A failure opens the run details on its own.
  const raw = () =>
    session.app.execute(`return document.querySelector('section[aria-label="Run details"] pre')?.textContent ?? null`);
  await waitFor(async () => (await raw()) !== null, "the failed call's raw parameters");
  assert.equal(await raw(), '{\n  "path": "missing.txt",\n  "start_line": 2,\n  "end_line": 1\n}');
  await click('//section[@aria-label="Run details"]//summary[normalize-space(.)="Raw"]');
  await session.saveScreenshot("activity-raw-parameters.png");
});
