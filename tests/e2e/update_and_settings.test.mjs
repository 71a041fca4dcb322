// The update notice and the settings page in the signed-in program: the page fetches the release
// manifest from the release server (the test gateway behind the release host's name), shows the
// badge and the toast for a newer version and opens the update dialog from the badge; the
// settings page, opened from the command palette, starts at its account section and shows the
// production gateway in its build information; its Library section loads the library preferences
// from the gateway and saves a ticked default install target at once.
// With KV_E2E_SCREENSHOTS set to a folder, the Library section is saved there as library-settings.png.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { newerReleaseManifest, RELEASE_HOST, SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

const MANIFEST = newerReleaseManifest("Faster start-up. Fewer surprises.");

let session;
let folder;
let hourAtStart;
before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-settings-")));
  session = await SignedInSession.start({ signIn: false });
  await session.control("POST", "replies", { method: "GET", path: "/desktop/latest.json", body: MANIFEST });
  hourAtStart = Math.floor(Date.now() / 3_600_000);
  await session.signIn();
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

// The update badge's name, the toast's heading and the dialog's heading and Download state.
function updateShown() {
  return session.app.execute(`
    const badge = [...document.querySelectorAll("button[aria-label]")].find((b) =>
      b.getAttribute("aria-label").startsWith("Update available"));
    const dialog = document.querySelector('[role="dialog"][aria-labelledby="update-modal-title"]');
    const download = [...(dialog?.querySelectorAll("button") ?? [])].find((b) => b.textContent === "Download");
    return {
      badge: badge?.getAttribute("aria-label") ?? null,
      toast: document.querySelector('[role="status"] .font-medium')?.textContent ?? null,
      dialog: dialog?.querySelector("h2")?.textContent ?? null,
      downloadEnabled: download === undefined ? null : !download.disabled,
    };`);
}

async function waitUpdateShown(check, what) {
  let last;
  try {
    await waitFor(async () => check((last = await updateShown())), what, 60000);
  } catch (error) {
    throw new Error(`${error.message}; last seen ${JSON.stringify(last)}`);
  }
  return last;
}

test("a newer release shows the badge and the toast, and the badge opens the update dialog", async () => {
  const shown = await waitUpdateShown((s) => s.badge !== null && s.toast !== null, "the update badge and toast");
  assert.equal(shown.badge, "Update available — v0.2.0");
  assert.equal(shown.toast, "Kestrovale 0.2.0 available");

  const fetched = (await session.requests()).filter((r) => r.path.startsWith("/desktop/latest.json"));
  assert.equal(fetched.length, 1);
  assert.equal(fetched[0].method, "GET");
  assert.equal(fetched[0].headers.host, RELEASE_HOST);
  const hour = Number(/^\/desktop\/latest\.json\?t=(\d+)$/.exec(fetched[0].path)?.[1]);
  assert.ok(hour >= hourAtStart && hour <= Math.floor(Date.now() / 3_600_000), fetched[0].path);

  await click('//button[starts-with(@aria-label, "Update available")]');
  const opened = await waitUpdateShown((s) => s.dialog !== null && s.downloadEnabled === true, "the update dialog");
  assert.equal(opened.dialog, "Update available");

  await click('//button[normalize-space(.)="Remind me later"]');
  await waitUpdateShown((s) => s.dialog === null, "the dialog to close");
});

test("Settings, opened from the command palette, starts at Account and shows the production build", async () => {
  await session.openWorkspace(folder);
  await session.app.execute(
    `window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true }));`,
  );
  await waitFor(
    async () => (await session.element('input[placeholder="Run a command..."]')) !== undefined,
    "the palette",
  );
  await session.type('input[placeholder="Run a command..."]', "Open Settings");
  await click('//*[@role="option"][contains(normalize-space(.), "Open Settings")]');
  await waitFor(async () => (await session.text("#root h1")) === "Settings", "the settings page", 60000);

  const page = await session.app.execute(`
    const current = document.querySelector('nav[aria-label="Settings sections"] [aria-current="page"]');
    return {
      current: current?.querySelector("span")?.textContent ?? null,
      about: [...document.querySelectorAll("#about dd")].map((d) => d.textContent),
    };`);
  assert.deepEqual(page, {
    current: "Account",
    about: ["0.1.20", "https://gateway.kestrovale.com", "Production"],
  });
});

test("the Library section loads the library preferences and saves a ticked default target at once", async () => {
  // The settings page is open from the test before.
  const library = () =>
    session.app.execute(`
      const section = document.getElementById("library");
      const boxes = [...section.querySelectorAll('input[type="checkbox"]')];
      return {
        title: section.querySelector("h3")?.textContent ?? null,
        checked: boxes.map((b) => b.checked),
        disabled: boxes.some((b) => b.disabled),
      };`);
  await waitFor(async () => (await library()).title === "Library settings", "the library settings", 60000);
  assert.deepEqual((await library()).checked, [false, false, false, false, false, false]);
  await session.app.execute(`document.getElementById("library").scrollIntoView({ block: "start" });`);

  await click('//section[@id="library"]//label[contains(normalize-space(.), "Claude Code")]');
  let saved;
  await waitFor(
    async () =>
      (saved = (await session.requests()).find((r) => r.method === "POST" && r.path === "/api/library/preferences")) !==
      undefined,
    "the saved preferences",
    60000,
  );
  assert.deepEqual(JSON.parse(saved.body), { defaultInstallTargets: ["claude_code"] });
  await waitFor(async () => {
    const shown = await library();
    return !shown.disabled && shown.checked[1] === true;
  }, "the ticked target after the save");
  await session.saveScreenshot("library-settings.png");
});
