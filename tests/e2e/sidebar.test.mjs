// The sidebar of the signed-in program: the account footer with its connection dot, switching the
// workspace through "Open another folder…" (the folder picker answered through the test
// commands), the recent workspaces of the header's menu, and signing out from the account menu.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, before, test } from "node:test";

import { SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

let session;
let first;
let second;
before(async () => {
  first = realpathSync(mkdtempSync(join(tmpdir(), "kv-sidebar-first-")));
  second = realpathSync(mkdtempSync(join(tmpdir(), "kv-sidebar-second-")));
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
  for (const folder of [first, second]) if (folder) rmSync(folder, { recursive: true, force: true });
});

const HEADER = '(//aside[@aria-label="Sidebar"]//button[@aria-haspopup="menu"])[1]';
const FOOTER = '(//aside[@aria-label="Sidebar"]//button[@aria-haspopup="menu"])[last()]';
const menuItem = (text) => `//*[@role="menuitem"][normalize-space(.)="${text}"]`;

// A real click (pointer events included) on the element at `xpath`.
async function click(xpath) {
  const found = await session.app.command("POST", "/element", { using: "xpath", value: xpath });
  await session.app.command("POST", `/element/${Object.values(found)[0]}/click`, {});
}

// What the sidebar shows: the header's lines, the footer's badge, lines and connection dots, and
// the open menu's recent workspaces and entries.
function shown() {
  return session.app.execute(`
    const triggers = [...document.querySelectorAll('aside[aria-label="Sidebar"] button[aria-haspopup="menu"]')];
    const header = triggers[0];
    const footer = triggers[triggers.length - 1];
    const lines = (button) => [...(button?.querySelectorAll(":scope > span > span") ?? [])].map((s) => s.textContent);
    const menu = document.querySelector('[role="menu"]');
    const recent = menu?.querySelector('[role="group"][aria-labelledby]');
    return {
      header: lines(header),
      badge: footer?.querySelector(":scope > span")?.textContent ?? null,
      footer: lines(footer),
      dots: [...(footer?.querySelectorAll('[role="img"]') ?? [])].map((d) => d.getAttribute("aria-label")),
      recentLabel: recent ? document.getElementById(recent.getAttribute("aria-labelledby"))?.textContent : null,
      recent: [...(recent?.querySelectorAll('[role="menuitem"]') ?? [])].map(lines),
      items: [...(menu?.querySelectorAll('[role="menuitem"]') ?? [])].map((i) => i.textContent),
    };`);
}

async function waitShown(check, what) {
  let last;
  try {
    await waitFor(
      async () => {
        last = await shown();
        return check(last);
      },
      what,
      60000,
    );
  } catch (error) {
    throw new Error(`${error.message}\nlast seen: ${JSON.stringify(last)}`);
  }
  return last;
}

test("the footer names the account, the header's menu switches the folder, and the account menu signs out", async () => {
  await session.openWorkspace(first);
  await session.waitForConnection((c) => c.hello?.workspaceRoot === first, "a hello naming the first folder");
  const footer = await waitShown((s) => s.dots.length === 0 && s.badge !== null, "the footer without a dot");
  assert.equal(footer.badge, "A");
  assert.deepEqual(footer.footer, ["ada@example.com", "Free · ada@example.com"]);
  assert.deepEqual(footer.header, [basename(first), first]);

  const before = (await session.connections()).length;
  await click(HEADER);
  await click(menuItem("Open another folder…"));
  await waitFor(
    async () => {
      const answered = await session.invoke("plugin:test|answer_file_chooser", { paths: [second] });
      return answered.ok && answered.value !== null;
    },
    "the folder picker",
    60000,
  );
  await waitShown((s) => s.header[0] === basename(second) && s.items.length === 0, "the second folder, menu closed");
  const switched = await session.waitForConnection(
    (c) => c.id > before && c.hello?.workspaceRoot === second,
    "a hello naming the second folder",
  );
  assert.equal(switched.hello.metadata.workspaceId, `desktop:${second}`);

  await click(HEADER);
  const menu = await waitShown((s) => s.items.length > 0, "the workspace menu");
  assert.equal(menu.recentLabel, "Recent workspaces");
  assert.deepEqual(menu.recent, [[basename(first), first]]);
  assert.deepEqual(menu.items, [`${basename(first)}${first}`, "Open another folder…", "Settings"]);
  // A press outside the header closes it.
  await click("//main");
  await waitShown((s) => s.items.length === 0, "the workspace menu to close");

  await click(FOOTER);
  await waitShown((s) => s.items.join("|") === "Settings|Get mobile app|Sign out", "the account menu");
  await click(menuItem("Sign out"));
  await waitFor(async () => (await session.text("#root h1")) === "Sign in", "the login screen", 60000);
  await waitFor(
    async () => (await session.requests()).some((r) => r.method === "POST" && r.path === "/api/auth/logout"),
    "the gateway's logout request",
    60000,
  );
});
