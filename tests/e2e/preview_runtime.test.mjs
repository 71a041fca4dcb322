// The "Preview runtime" panel of the Agent cockpit in the signed-in program: a scan lists a local
// server on port 5500, "Start tunnel" publishes it through the stand-in tunnel tool and "Stop"
// ends the tool again; a tunnel the gateway asks for is refused for want of local approval.
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { KEY, SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

const root = new URL("../../", import.meta.url).pathname;
const TUNNEL_URL = "https://quiet-river-1234.trycloudflare.com";
const APPROVAL_REQUIRED = "Desktop preview tunnel requires explicit local approval";

let session;
let home;
let server;

before(async () => {
  home = realpathSync(mkdtempSync(join(tmpdir(), "kv-preview-")));
  const bin = join(home, ".kestrovale", "bin");
  mkdirSync(bin, { recursive: true });
  copyFileSync(join(root, "tests/fixtures/cloudflared-standin"), join(bin, "cloudflared"));
  chmodSync(join(bin, "cloudflared"), 0o755);
  mkdirSync(join(home, "app"));
  server = createServer((_, response) => response.end("hello"));
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(5500, "127.0.0.1", resolve);
  });
  session = await SignedInSession.start({ env: { HOME: home, STANDIN_TUNNEL_PID: join(home, "tunnel.pid") } });
});

after(async () => {
  await session?.stop();
  if (server) await new Promise((resolve) => server.close(resolve));
  const pid = home ? standinPid() : null;
  if (pid !== null && !hasExited(pid)) process.kill(pid, "SIGKILL");
  if (home) rmSync(home, { recursive: true, force: true });
});

function standinPid() {
  try {
    return Number(readFileSync(join(home, "tunnel.pid"), "utf8").trim());
  } catch {
    return null;
  }
}

// Gone, or ended and only waiting for its parent to collect it.
function hasExited(pid) {
  try {
    return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1]?.startsWith("Z") ?? true;
  } catch {
    return true;
  }
}

// The text content of the first element matching `css`, or null.
function textOf(css) {
  return session.text(css);
}

const PANEL = 'section[aria-label="Preview runtime"]';
const ROW = `${PANEL} li[aria-label="Port 5500"]`;

// Clicks the button reading `label` inside the first element matching `css`; false when there is none.
function clickButton(css, label) {
  return session.app.execute(
    `const button = [...(document.querySelector(arguments[0])?.querySelectorAll("button") ?? [])]
       .find((b) => b.textContent === arguments[1] && !b.disabled);
     button?.click();
     return button !== undefined;`,
    [css, label],
  );
}

test("scan, start and stop a tunnel from the panel; a gateway start is refused", async () => {
  await session.openWorkspace(join(home, "app"));
  const connection = await session.waitForWorkspaceSession(join(home, "app"));
  await session.chord(KEY.CONTROL, "2");
  await waitFor(async () => (await textOf("#root h1")) === "Agent cockpit", "the Agent cockpit");
  await session.app.execute('document.getElementById("cockpit-preview").scrollIntoView();');

  await waitFor(() => clickButton(PANEL, "Scan ports"), "the Scan ports button");
  await waitFor(
    async () => {
      const row = await textOf(ROW);
      return row?.includes(":5500") && row.includes("Local preview server");
    },
    "port 5500 in the scanned ports",
    60000,
  );

  assert.equal(await clickButton(ROW, "Start tunnel"), true);
  await waitFor(
    async () => {
      const links = await session.app.execute(
        `return [...(document.querySelector(arguments[0])?.querySelectorAll("a") ?? [])].map((a) => a.textContent);`,
        [ROW],
      );
      return links.includes(TUNNEL_URL);
    },
    "the tunnel's link in the port's row",
    60000,
  );
  const buttons = await session.app.execute(
    `return [...document.querySelector(arguments[0]).querySelectorAll("button")].map((b) => b.textContent);`,
    [ROW],
  );
  assert.deepEqual(buttons, ["Open", "Stop"]);
  await waitFor(
    async () => (await textOf(PANEL))?.includes("Port 5500: Desktop preview tunnel is live"),
    "the tunnel's progress",
    60000,
  );
  await waitFor(
    async () =>
      (await textOf('section[aria-label="Operation summary"] button[title="Jump to preview tunnels"]')) ===
      "Preview tunnels1",
    "the Preview tunnels counter at 1",
  );
  await session.saveScreenshot("preview-runtime-live.png");

  const pid = standinPid();
  assert.ok(pid > 0, "the stand-in wrote its process id");
  assert.equal(await clickButton(ROW, "Stop"), true);
  await waitFor(
    async () => {
      const row = await textOf(ROW);
      return row?.includes("Start tunnel") && !row.includes(TUNNEL_URL);
    },
    "the row without its tunnel",
    60000,
  );
  await waitFor(async () => hasExited(pid), "the stand-in to exit", 60000);

  await session.send(
    { type: "preview:start_tunnel", requestId: "e1", data: { port: 5500 } },
    { connection: connection.id },
  );
  await session.waitForMessage(
    (m, c) => c.id === connection.id && m.type === "preview:tunnel_result" && m.requestId === "e1",
    "the refused tunnel's result",
  );
  const replies = (await session.connections())
    .find((c) => c.id === connection.id)
    .frames.filter((f) => f.kind === "text")
    .map((f) => {
      try {
        return JSON.parse(f.data);
      } catch {
        return {};
      }
    })
    .filter((m) => m.requestId === "e1");
  assert.deepEqual(
    replies.map((m) => m.type),
    ["preview:tunnel_progress", "preview:tunnel_result"],
  );
  assert.equal(replies[0].data.code, "LOCAL_APPROVAL_REQUIRED");
  assert.equal(replies[1].code, "LOCAL_APPROVAL_REQUIRED");
  assert.equal(replies[1].success, false);
  await waitFor(
    async () => (await textOf(`${PANEL} [role="alert"]`)) === APPROVAL_REQUIRED,
    "the refusal in the panel's error box",
    60000,
  );
  await session.saveScreenshot("preview-runtime-refused.png");
});
