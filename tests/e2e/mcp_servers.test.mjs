// The MCP servers panel of the Agent cockpit in the signed-in program, with MCP negotiated: the
// panel asks the gateway for its lists, a server the gateway starts runs on the desktop and shows
// as a row with its tools, and "Stop" only asks the gateway, which then stops the server.
// With KV_E2E_SCREENSHOTS set to a folder, the running and the stopped row are saved there.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { DEFAULT_HELLO_ACK, KEY, SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

const standIn = new URL("../fixtures/mcp-stand-in.mjs", import.meta.url).pathname;
const ROW = '[data-testid="mcp-manager-server"][aria-label="ref"]';

let session;
let workspace;

before(async () => {
  workspace = realpathSync(mkdtempSync(join(tmpdir(), "kv-mcp-")));
  session = await SignedInSession.start({
    helloAck: { ...DEFAULT_HELLO_ACK, features: { client: { mcp: true } } },
  });
});
after(async () => {
  await session?.stop();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
});

async function screenshot(name) {
  if (!process.env.KV_E2E_SCREENSHOTS) return;
  await session.app.execute(
    `document.querySelector('section[aria-label="MCP servers"]').scrollIntoView({ block: "center" });`,
  );
  await session.saveScreenshot(name);
}

// The row of the server "ref": its status, tool chips and the state of its two buttons, or null.
function row() {
  return session.app.execute(
    `const row = document.querySelector(arguments[0]);
     if (!row) return null;
     return {
       status: row.dataset.status,
       text: row.textContent,
       tools: [...row.querySelectorAll('[data-testid="mcp-manager-tool"]')].map((chip) => chip.textContent),
       buttons: [...row.querySelectorAll("button")].map((b) => ({ label: b.textContent, disabled: b.disabled })),
     };`,
    [ROW],
  );
}

test("a server the gateway starts shows in the MCP panel and stops through the gateway", async () => {
  await session.openWorkspace(workspace);
  const connection = await session.waitForConnection(
    (c) => c.open && c.hello?.workspaceRoot === workspace,
    "a hello naming the workspace",
  );
  const on = (type, check = () => true) =>
    session.waitForMessage((m, c) => c.id === connection.id && m.type === type && check(m), `"${type}"`);

  await session.chord(KEY.CONTROL, "2");
  await waitFor(async () => (await session.text("#root h1")) === "Agent cockpit", "the Agent cockpit");
  await session.app.execute(
    `const summary = [...document.querySelectorAll("details > summary")].find((s) =>
       s.textContent.includes("Runtime surfaces"));
     if (!summary.parentElement.open) summary.click();`,
  );
  await on("mcp_discovery.get_installed");
  await on("mcp_discovery.get_available");

  const config = { serverId: "ref", command: "node", args: [standIn], source: "catalog" };
  await session.send({ type: "mcp.server.start", data: { config } }, { connection: connection.id });
  const catalog = await on("mcp.server.catalog");
  assert.deepEqual(
    catalog.message.data.catalog.tools.map((tool) => tool.name).sort(),
    ["pid", "size"],
    JSON.stringify(catalog.message),
  );
  await on("mcp.server.status", (m) => m.data?.serverId === "ref" && m.data.status === "running");
  await waitFor(async () => {
    const shown = await row();
    return (
      shown?.status === "running" &&
      shown.text.includes("Running") &&
      ["size", "pid"].every((t) => shown.tools.includes(t))
    );
  }, "the running row with its tools");
  await screenshot("mcp-running.png");

  await session.click(`${ROW} button[title="Stop ref"]`);
  const toggle = await on("mcp_discovery.toggle_server");
  assert.deepEqual(toggle.message.data, { serverId: "ref", enabled: false });
  assert.match(toggle.message.requestId, /^desktop-mcp-toggle-ref-\d+$/);
  await waitFor(
    async () => (await row())?.buttons.every((button) => button.disabled) === true,
    "both buttons disabled while the gateway answers",
  );

  await session.send(
    { type: "user_settings_response", data: { type: "mcp_server_toggled", serverId: "ref", enabled: false } },
    { connection: connection.id },
  );
  await session.send({ type: "mcp.server.stop", data: { serverId: "ref" } }, { connection: connection.id });
  await on("mcp.server.status", (m) => m.data?.serverId === "ref" && m.data.status === "stopped");
  await waitFor(async () => {
    const shown = await row();
    const start = shown?.buttons.find((button) => button.label === "Start");
    return shown?.status === "stopped" && shown.text.includes("Stopped") && start?.disabled === false;
  }, "the stopped row with an enabled Start");
  await screenshot("mcp-stopped.png");
});
