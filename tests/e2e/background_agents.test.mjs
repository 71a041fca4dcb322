// Background agents in the signed-in program: the gateway's agent list fills the Agent cockpit's
// "Active" lane with the agent's task and progress, and "Pause" sends the pause to the gateway.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { DEFAULT_HELLO_ACK, KEY, SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

let session;
let folder;
before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-agents-")));
  writeFileSync(join(folder, "README.md"), "# app\n");
  session = await SignedInSession.start({
    helloAck: { ...DEFAULT_HELLO_ACK, features: { client: { cloud_agent: true } } },
  });
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const laneText = (title) =>
  session.app.execute(
    `return document.querySelector('section[aria-label="Background agents"] section[aria-label="' + arguments[0] + '"]')?.textContent ?? null`,
    [title],
  );

test("the gateway's agent list shows in the Active lane, and Pause reaches the gateway", async () => {
  await session.openWorkspace(folder);
  const connection = await session.waitForConnection(
    (c) => c.open && c.hello?.workspaceRoot === folder,
    "a hello naming the workspace",
  );
  await session.waitForMessage(
    (m, c) => c.id === connection.id && m.type === "background.agent.list",
    "the agent list request",
  );
  await session.chord(KEY.CONTROL, "2");
  await waitFor(async () => (await session.text("#root h1")) === "Agent cockpit", "the Agent cockpit");

  await session.send(
    {
      type: "background_agent_response",
      data: {
        type: "background_agent_list",
        agents: [{ id: "a1", task: "Fix the tests", status: "running", progress: 45 }],
      },
    },
    { connection: connection.id },
  );
  await waitFor(async () => {
    const text = await laneText("Active");
    return text?.includes("Fix the tests") && text.includes("45%");
  }, "the agent in the Active lane");
  await session.saveScreenshot("background-agents.png");

  const clicked = await session.app.execute(
    `const lane = document.querySelector('section[aria-label="Background agents"] section[aria-label="Active"]');
     const button = [...lane.querySelectorAll("button")].find((b) => b.textContent.trim() === "Pause");
     button?.click();
     return button !== undefined;`,
  );
  assert.equal(clicked, true);
  const pause = await session.waitForMessage(
    (m, c) => c.id === connection.id && m.type === "background.agent.pause",
    "the pause",
  );
  const fields = pause.message.data ?? pause.message;
  assert.equal(fields.agentId, "a1");
  assert.equal(fields.targetSession, "runtime-1");
});
