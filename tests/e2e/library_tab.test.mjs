// The library tab in the signed-in program: with a lock file that records a skill the gateway
// does not know and a catalogue of one skill, Ctrl+3 shows the tab with the reconcile banner;
// installing through the first-install wizard writes the skill and its lock entry, the drawer's
// "Uninstall" removes them, and a slash token typed in the composer goes out as invokedSkills.
// With KV_E2E_SCREENSHOTS set to a folder, the tab is saved there.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { KEY, SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

const lint = {
  id: "e-lint",
  slug: "lint",
  name: "Lint",
  description: "Keeps the style tidy",
  trustTier: "FEATURED",
  targets: ["own", "claude_code"],
  category: "workflow",
  hasScripts: false,
  hasExecutableScripts: false,
  source: { origin: "github", repo: "acme/lint", url: "https://example.test/lint", commit: "0123456789abcdef" },
  lastSeenCommit: "0123456789abcdef",
  body: "---\nname: lint\ndescription: Keeps the style tidy\n---\n\n# Lint\n",
  bodyLineCount: 6,
};

let session;
let home;
let folder;
before(async () => {
  home = realpathSync(mkdtempSync(join(tmpdir(), "kv-library-home-")));
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-library-ws-")));
  mkdirSync(join(home, ".velk", "library"), { recursive: true });
  writeFileSync(
    join(home, ".velk", "library", "installed.json"),
    JSON.stringify({
      version: 1,
      skills: {
        old: {
          registry_id: "e-old",
          source: "github:acme/old",
          commit: "c",
          installed_at: "2026-01-01T00:00:00Z",
          targets: {},
        },
      },
    }),
  );
  session = await SignedInSession.start({ env: { HOME: home } });
  await session.control("POST", "seed", { librarySkills: [lint] });
});
after(async () => {
  await session?.stop();
  for (const dir of [home, folder]) if (dir) rmSync(dir, { recursive: true, force: true });
});

const pageText = () => session.text("#root");

// Clicks the first button whose accessible text is `label`, inside `scope` when given.
function clickButton(label, scope = "body") {
  return session.app.execute(
    `const root = document.querySelector(arguments[1]);
     const button = [...root.querySelectorAll("button")].find(
       (b) => b.textContent.trim() === arguments[0] || b.getAttribute("aria-label") === arguments[0]);
     if (!button) return false;
     button.click();
     return true;`,
    [label, scope],
  );
}

const requestsTo = async (method, prefix) =>
  (await session.requests()).filter((r) => r.method === method && r.path.startsWith(prefix));

test("the library tab installs, uninstalls and calls a skill", async () => {
  await session.openWorkspace(folder);
  await session.chord(KEY.CONTROL, "3");
  await waitFor(async () => (await pageText())?.includes("1 skill needs attention"), "the reconcile banner");
  assert.match(await pageText(), /1 × not on the server/);
  await waitFor(async () => (await pageText())?.includes("Lint"), "the lint card");
  await session.saveScreenshot("library-tab.png");

  assert.equal(await clickButton("Install", '[aria-label="Open Lint details"]'), true);
  await waitFor(async () => (await pageText())?.includes("Save preference"), "the install wizard");
  await clickButton("Save preference");
  const skillFile = join(home, ".velk", "skills", "lint", "SKILL.md");
  await waitFor(async () => existsSync(skillFile), "the skill file");
  // The lock file is written after the skill's files.
  const lockEntry = () => {
    try {
      return JSON.parse(readFileSync(join(home, ".velk", "library", "installed.json"), "utf8")).skills?.lint;
    } catch {
      return undefined;
    }
  };
  await waitFor(async () => lockEntry() !== undefined, "the lock entry");
  assert.equal((await requestsTo("POST", "/api/library/preferences")).length, 1);
  // The install is confirmed to the gateway once the files and the lock entry are written.
  await waitFor(async () => (await requestsTo("POST", "/api/library/install")).length >= 2, "the install's confirm");

  await session.click('[aria-label="Open Lint details"]');
  await waitFor(async () => await clickButton("Uninstall"), "the drawer's Uninstall");
  await waitFor(async () => !existsSync(join(home, ".velk", "skills", "lint")), "the folder to go");
  await waitFor(async () => (await requestsTo("DELETE", "/api/library/install/")).length === 1, "the DELETE");

  // The slash token goes out whether or not the skill is still installed.
  await session.chord(KEY.CONTROL, "1");
  await session.type("textarea[aria-label=Message]", "/lint go");
  await session.type("textarea[aria-label=Message]", KEY.ENTER);
  await session.waitForMessage(
    (m) => m.type === "ai_chat_stream" && JSON.stringify(m).includes('"invokedSkills":["lint"]'),
    "a chat message with invokedSkills",
  );
});
