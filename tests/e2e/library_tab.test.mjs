// The library tab in the signed-in program: with a lock file that records a skill the gateway
// does not know and a catalogue of one skill, Ctrl+3 shows the tab with the reconcile banner;
// installing through the first-install wizard (Claude Code found, so preselected, but its skills
// folder is a plain file) writes the skill and its lock entry for the own agent and reports the
// failed target in the message banner, which the install's own refresh of the lists leaves there;
// Escape closes the detail drawer after a click on its text, the drawer's "Uninstall" removes the
// skill, and a slash token typed in the composer goes out as invokedSkills.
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

// Added to the catalogue once the tab has fetched it: its card shows that a later fetch landed.
const format = { ...lint, id: "e-format", slug: "format", name: "Format", description: "Formats the code" };

let session;
let home;
let folder;
before(async () => {
  home = realpathSync(mkdtempSync(join(tmpdir(), "kv-library-home-")));
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-library-ws-")));
  mkdirSync(join(home, ".velk", "library"), { recursive: true });
  mkdirSync(join(home, ".claude"));
  writeFileSync(join(home, ".claude", "skills"), "not a folder");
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
  await session.control("POST", "seed", { librarySkills: [format] });

  assert.equal(await clickButton("Install", '[aria-label="Open Lint details"]'), true);
  await waitFor(async () => (await pageText())?.includes("Save preference"), "the install wizard");
  const claudeChecked = () =>
    session.app.execute(
      `const row = [...document.querySelectorAll("[role=dialog] label")].find((l) => l.textContent.includes("Claude Code"));
       return row?.querySelector("input")?.checked ?? null;`,
      [],
    );
  await waitFor(async () => (await claudeChecked()) === true, "Claude Code preselected");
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
  // The lists fetched again after the install (the new card shows it) leave the report in place.
  await waitFor(async () => (await pageText())?.includes("Formats the code"), "the refreshed catalogue");
  assert.match(await pageText(), /Partial install\. Failed: claude_code: [^;]*Not a directory/);
  await session.saveScreenshot("library-partial-install.png");

  await session.click('[aria-label="Open Lint details"]');
  await waitFor(async () => (await pageText())?.includes("Body (6 lines)"), "the detail drawer");
  await session.click('[role="dialog"] p');
  await session.chord("\uE00C");
  await waitFor(
    async () => !(await session.app.execute('return document.querySelector("[role=dialog]") !== null;', [])),
    "Escape to close the drawer",
  );

  await session.click('[aria-label="Open Lint details"]');
  await waitFor(async () => await clickButton("Uninstall"), "the drawer's Uninstall");
  await waitFor(async () => !existsSync(join(home, ".velk", "skills", "lint")), "the folder to go");
  await waitFor(async () => (await requestsTo("DELETE", "/api/library/install/")).length === 1, "the DELETE");
  // The uninstall, a later action of the user, cleared the report.
  assert.doesNotMatch(await pageText(), /Partial install/);

  // The slash token goes out whether or not the skill is still installed.
  await session.chord(KEY.CONTROL, "1");
  await session.type("textarea[aria-label=Message]", "/lint go");
  await session.type("textarea[aria-label=Message]", KEY.ENTER);
  await session.waitForMessage(
    (m) => m.type === "ai_chat_stream" && JSON.stringify(m).includes('"invokedSkills":["lint"]'),
    "a chat message with invokedSkills",
  );
});
