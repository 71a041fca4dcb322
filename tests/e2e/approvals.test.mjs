// Approvals in the signed-in program: the gateway asks for an approval, the card in the chat view
// shows it, the user's click sends the decision, and the gateway's resolution removes the card; a
// tool call that waits for its approval runs once the gateway reports it approved.
// With KV_E2E_SCREENSHOTS set to a folder, the card is saved there as approval-card.png.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { DEFAULT_HELLO_ACK, SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

const HELLO_ACK = { ...DEFAULT_HELLO_ACK, features: { client: { tool_approval: true } } };
const ROUTING = { conversationId: "c1", targetSession: "runtime-1" };

let session;
let folder;
before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-approvals-")));
  mkdirSync(join(folder, "src"));
  writeFileSync(join(folder, "src/a.ts"), "export const a = 1;\n");
  session = await SignedInSession.start({ helloAck: HELLO_ACK });
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// A real click (pointer events included) on the element at `xpath`.
async function click(xpath) {
  const found = await session.app.command("POST", "/element", { using: "xpath", value: xpath });
  await session.app.command("POST", `/element/${Object.values(found)[0]}/click`, {});
}

const CARD = '//section[@aria-label="Pending approvals"]';
const cardText = () =>
  session.app.execute("return document.querySelector('section[aria-label=\"Pending approvals\"]')?.innerText ?? null");

test("the card decides a gateway approval and a waiting tool call runs once it is approved", async () => {
  await session.openWorkspace(folder);
  const connection = await session.waitForWorkspaceSession(folder);
  const send = (type, data) => session.send({ type, data }, { connection: connection.id });

  await send("conversation_created", { conversationId: "c1" });
  await send("tool_approval_required", {
    toolRunId: "r1",
    toolName: "read_file",
    toolArgs: { path: "src/a.ts" },
    ...ROUTING,
  });
  await waitFor(async () => (await cardText())?.includes("Read a.ts") === true, "the approval card");
  const shown = await cardText();
  assert.ok(shown.includes("Looks safe"), shown);
  assert.ok(shown.includes("File: src/a.ts"), shown);
  await session.saveScreenshot("approval-card.png");

  await click(`${CARD}//button[normalize-space(.)="Approve"]`);
  const decision = await session.waitForMessage(
    (m, c) => c.id === connection.id && m.type === "tool_approval_decision",
    "the decision",
  );
  assert.deepEqual(decision.message, {
    type: "tool_approval_decision",
    data: { toolRunId: "r1", decision: "approved", ...ROUTING },
  });
  await send("tool_approval_resolved", { approvalId: "r1", decision: "approved", ...ROUTING });
  await waitFor(async () => (await cardText()) === null, "the card to go");

  // A file change asks first once the user chose "Ask First".
  await click('//button[@aria-label="Permission mode: Auto Run"]');
  await click('//*[@role="menuitemradio"][.//span[normalize-space(.)="Ask First"]]');
  await waitFor(
    async () => (await session.text('button[aria-label="Permission mode: Ask First"]')) !== null,
    "the permission mode to be Ask First",
  );

  const content = "export const b = 2;\n";
  await send("tool_approval_required", {
    toolRunId: "r2",
    toolName: "create_file",
    toolArgs: { path: "src/b.ts", content },
    ...ROUTING,
  });
  await send("tool_call_request", {
    tool: "create_file",
    requestId: "r2",
    args: { path: "src/b.ts", content },
    ...ROUTING,
  });
  await waitFor(async () => (await cardText())?.includes("Create b.ts") === true, "the card of the file change");
  await session.saveScreenshot("approval-card-create.png");

  await click(`${CARD}//button[normalize-space(.)="Approve"]`);
  const second = await session.waitForMessage(
    (m, c) => c.id === connection.id && m.type === "tool_approval_decision" && m.data?.toolRunId === "r2",
    "the second decision",
  );
  assert.equal(second.message.data.decision, "approved");
  await send("tool_approval_resolved", { toolRunId: "r2", decision: "approved", ...ROUTING });

  const response = await session.waitForMessage(
    (m, c) => c.id === connection.id && m.type === "tool_call_response" && m.requestId === "r2",
    "the tool call's response",
  );
  assert.equal(response.message.success, true, JSON.stringify(response.message));
  assert.equal(readFileSync(join(folder, "src/b.ts"), "utf8"), content);
  await waitFor(async () => (await cardText()) === null, "the second card to go");
});
