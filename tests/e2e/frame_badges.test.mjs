// The frame's two badges at the window's top right (a newer release, the phone app) and the main
// views' own controls, at the window's default size: in the chat, Agents, Library, Todos,
// Settings and editor views no control or text of the view lies under the badges.
// With KV_E2E_SCREENSHOTS set to a folder, each view is saved there as badges-VIEW.png.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { KEY, newerReleaseManifest, SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

const MANIFEST = newerReleaseManifest("Faster start-up.");

let session;
let folder;
before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-badges-")));
  writeFileSync(join(folder, "notes.ts"), "// TODO: one\n");
  session = await SignedInSession.start({ signIn: false });
  await session.control("POST", "replies", { method: "GET", path: "/desktop/latest.json", body: MANIFEST });
  await session.signIn();
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const page = (script, args) => session.app.execute(script, args);

// What of the main area lies under the badges (their group, with a 4-pixel margin): every
// control, and every run of text, by the rectangles it is drawn in.
const UNDER_BADGES = `
  const group = document.querySelector('button[aria-label="Kestrovale on your phone"]').parentElement;
  const box = group.getBoundingClientRect();
  const badges = { left: box.left - 4, right: box.right + 4, top: box.top - 4, bottom: box.bottom + 4 };
  const hit = (r) => r.width > 0 && r.height > 0 && r.left < badges.right && r.right > badges.left &&
    r.top < badges.bottom && r.bottom > badges.top;
  const main = document.querySelector('aside[aria-label="Sidebar"] + main');
  const found = [];
  const walker = document.createTreeWalker(main, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
    if (node.nodeType === Node.TEXT_NODE) {
      if (node.textContent.trim() === "") continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      if ([...range.getClientRects()].some(hit)) found.push("text " + JSON.stringify(node.textContent.trim()));
    } else if (node.matches("button, input, select, textarea, a[href], [role=button]") &&
        getComputedStyle(node).visibility !== "hidden" && hit(node.getBoundingClientRect())) {
      found.push(node.tagName.toLowerCase() + " " + JSON.stringify(node.getAttribute("aria-label") ?? node.textContent.trim()));
    }
  }
  return { badges: group.querySelectorAll("button").length, found };`;

const VIEWS = [
  // Once the runtime is ready: until then the chat's runtime notice floats over the top right.
  { name: "chat", open: () => session.chord(KEY.CONTROL, "1"), shown: "textarea[aria-label=Message]:not([disabled])" },
  { name: "agents", open: () => session.chord(KEY.CONTROL, "2"), shown: "h1", text: "Agent cockpit" },
  { name: "library", open: () => session.chord(KEY.CONTROL, "3"), shown: "h1", text: "Skills" },
  { name: "todos", open: () => session.chord(KEY.CONTROL, "4"), shown: "h1", text: "Code debt snapshot" },
  {
    name: "settings",
    open: async () => {
      await session.chord(KEY.CONTROL, "k");
      await session.type('input[placeholder="Run a command..."]', "Open Settings");
      await session.type('input[placeholder="Run a command..."]', KEY.ENTER);
    },
    shown: 'nav[aria-label="Settings sections"]',
  },
  {
    name: "editor",
    open: async () => {
      const found = await session.app.command("POST", "/element", {
        using: "xpath",
        value: '//aside[@aria-label="Sidebar"]//li//button[normalize-space(.)="notes.ts"]',
      });
      await session.app.command("POST", `/element/${Object.values(found)[0]}/click`, {});
    },
    shown: 'section[aria-label="Code editor"] h2',
    text: "notes.ts",
  },
];

test("no view's own controls lie under the frame's badges", async () => {
  await session.openWorkspace(folder);
  await waitFor(
    async () =>
      (await page('return document.querySelectorAll("button[aria-label^=\\"Update available\\"]").length')) === 1,
    "the update badge",
    60000,
  );
  const size = await page("return [window.innerWidth, window.innerHeight]");
  const problems = [];
  for (const view of VIEWS) {
    await view.open();
    await waitFor(
      async () =>
        (await page(
          "const e = document.querySelector(arguments[0]); return e !== null && (arguments[1] === null || e.textContent === arguments[1])",
          [view.shown, view.text ?? null],
        )) === true,
      `the ${view.name} view`,
      60000,
    );
    await session.saveScreenshot(`badges-${view.name}.png`);
    const { badges, found } = await page(UNDER_BADGES);
    assert.equal(badges, 2, `both badges in the ${view.name} view`);
    if (found.length > 0) problems.push(`${view.name}: ${found.join(", ")}`);
  }
  assert.deepEqual(problems, [], `at ${size.join("×")}`);
});
