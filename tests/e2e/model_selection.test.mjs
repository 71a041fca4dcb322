// The managed provider and model selection in the signed-in program: what it loads after sign-in,
// the picker on the settings view with the gateway's catalogue, and a provider switch saved as the
// user's preference and read back.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

let session;
let folder;
before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-models-")));
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const FOOTER = '(//aside[@aria-label="Sidebar"]//button[@aria-haspopup="menu"])[last()]';
const menuItem = (text) => `//*[@role="menuitem"][normalize-space(.)="${text}"]`;
const option = (label, value) =>
  `//label[normalize-space(.)="${label}"]/following-sibling::select/option[@value="${value}"]`;

// A real click (pointer events included) on the element at `xpath`.
async function click(xpath) {
  const found = await session.app.command("POST", "/element", { using: "xpath", value: xpath });
  await session.app.command("POST", `/element/${Object.values(found)[0]}/click`, {});
}

// The two selects of the managed picker: the selected option's text, whether the select is
// enabled, and every option as [text, disabled].
function picker() {
  return session.app.execute(`
    const read = (label) => {
      const select = [...document.querySelectorAll("label")].find((l) => l.textContent === label)?.control ?? null;
      if (select === null) return null;
      return {
        shown: select.selectedOptions[0]?.textContent ?? null,
        enabled: !select.disabled,
        options: [...select.options].map((o) => [o.textContent, o.disabled]),
      };
    };
    return { provider: read("Provider"), model: read("Model") };
  `);
}

const requestLine = (r) => `${r.method} ${r.path}`;

test("the settings view picks a provider from the catalogue and saves it as the user's preference", async () => {
  await session.openWorkspace(folder);

  const loads = [
    "GET /api/models/catalog?clientRole=desktop_app",
    "GET /api/user/preferences/ai",
    "GET /api/user/api-keys",
  ];
  await waitFor(
    async () => {
      const seen = (await session.requests()).map(requestLine);
      return loads.every((line) => seen.includes(line));
    },
    "the catalogue, the AI preferences and the stored keys to be read",
    60000,
  );

  await click(FOOTER);
  await click(menuItem("Settings"));
  let shown;
  await waitFor(
    async () => {
      shown = await picker();
      return shown.provider?.enabled === true && shown.model?.enabled === true;
    },
    "the picker to load",
    60000,
  );
  assert.equal(shown.provider.shown, "OpenAI");
  assert.equal(shown.model.shown, "GPT-5.5");
  assert.deepEqual(shown.provider.options, [
    ["OpenAI", false],
    ["Anthropic", false],
    ["Mistral (disabled)", true],
  ]);
  await session.saveScreenshot("models-openai.png");

  const before = (await session.requests()).length;
  await click(option("Provider", "anthropic"));
  await waitFor(
    async () => {
      shown = await picker();
      return shown.model?.shown === "Claude Sonnet 4.5" && shown.provider?.enabled === true;
    },
    "the model select to show the saved model",
    60000,
  );
  assert.equal(shown.provider.shown, "Anthropic");

  const after = (await session.requests()).slice(before);
  const put = after.findIndex((r) => requestLine(r) === "PUT /api/user/preferences");
  assert.notEqual(put, -1, `no preferences save among ${after.map(requestLine).join(", ")}`);
  assert.equal(after[put].body, JSON.stringify({ aiProvider: "anthropic", aiModel: "claude-sonnet-4.5" }));
  assert.ok(
    after.slice(put + 1).some((r) => requestLine(r) === "GET /api/user/preferences/ai"),
    "the preferences are read back after the save",
  );
  await session.saveScreenshot("models-anthropic.png");
});
