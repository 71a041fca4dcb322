// The settings view's account usage and bring-your-own-key panels in the signed-in program: the
// plan read from the gateway, the usage mode saved as a preference, a key stored over the live
// connection without the key ever reaching the page's storage, and the cost controls' amounts
// saved one write at a time.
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
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-keys-")));
  session = await SignedInSession.start();
  await session.openWorkspace(folder);
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const FOOTER = '(//aside[@aria-label="Sidebar"]//button[@aria-haspopup="menu"])[last()]';
const menuItem = (text) => `//*[@role="menuitem"][normalize-space(.)="${text}"]`;
const requestLine = (r) => `${r.method} ${r.path}`;

// A real click (pointer events included) on the element at `xpath`.
async function click(xpath) {
  const found = await session.app.command("POST", "/element", { using: "xpath", value: xpath });
  await session.app.command("POST", `/element/${Object.values(found)[0]}/click`, {});
}

async function typeInto(xpath, text) {
  const found = await session.app.command("POST", "/element", { using: "xpath", value: xpath });
  await session.app.command("POST", `/element/${Object.values(found)[0]}/value`, { text });
}

const sectionText = (id) =>
  session.app.execute("return document.getElementById(arguments[0])?.textContent ?? null", [id]);

test("the account section shows the plan, and a Groq key is stored over the live connection", async () => {
  await click(FOOTER);
  await click(menuItem("Settings"));

  await waitFor(async () => (await sectionText("account"))?.includes("Current planFree") === true, "the plan", 60000);
  assert.ok(
    (await session.requests()).some((r) => requestLine(r) === "GET /api/usage/summary"),
    "the usage summary is read from the gateway",
  );
  await session.saveScreenshot("account-usage.png");

  const before = (await session.requests()).length;
  await click('//*[@role="radiogroup"][@aria-label="Usage mode"]/button[normalize-space(.)="Bring your own key"]');
  let put;
  await waitFor(
    async () => {
      put = (await session.requests()).slice(before).find((r) => requestLine(r) === "PUT /api/user/preferences");
      return put !== undefined;
    },
    "the usage mode to be saved",
    60000,
  );
  assert.deepEqual(JSON.parse(put.body), { usageMode: "BYOK" });

  await click('//*[@role="tab"][starts-with(normalize-space(.), "Groq")]');
  await typeInto('//label[.//span[normalize-space(.)="API key for Groq"]]//input', "gsk-test");
  await click('//button[normalize-space(.)="Save key"]');
  const { message } = await session.waitForMessage((m) => m.type === "api_keys.store", "the key request");
  assert.deepEqual(message.data, { provider: "groq", apiKey: "gsk-test" });

  await session.send({
    type: "api_keys.store.response",
    requestId: message.requestId,
    data: { success: true, provider: "groq", masked: "gsk-…test" },
  });
  await waitFor(
    async () => (await sectionText("models"))?.includes("Configured · gsk-…test") === true,
    "the stored key's preview",
    60000,
  );
  const state = await session.app.execute(`
    const label = [...document.querySelectorAll("label")].find((l) => l.textContent.startsWith("API key for Groq"));
    const stored = Object.keys(localStorage).map((k) => localStorage.getItem(k)).join("\\n");
    return { field: label?.querySelector("input")?.value ?? null, leaked: stored.includes("gsk-test") };
  `);
  assert.deepEqual(state, { field: "", leaked: false });
  await session.saveScreenshot("byok-groq.png");
});

test("with the cost controls switched on, the composer shows the gateway's estimate of the text being typed", async () => {
  const before = (await session.requests()).length;
  await session.app.execute(`document.getElementById("conductor")?.scrollIntoView()`);
  await click('//label[.//span[normalize-space(.)="Enable Cost Zaduviruv"]]/input');
  let put;
  await waitFor(
    async () => {
      put = (await session.requests()).slice(before).find((r) => requestLine(r) === "PUT /api/user/preferences");
      return put !== undefined;
    },
    "the switch to be saved",
    60000,
  );
  assert.deepEqual(JSON.parse(put.body), { zaduviruvEnabled: true });

  // The sidebar's savings card asks for the week's savings as soon as the controls are on.
  const savings = await session.waitForMessage((m) => m.type === "ai.zaduviruv.savings.request", "savings request");
  assert.deepEqual(savings.message.data, { windowDays: 7 });
  await session.send({
    type: "ai.zaduviruv.savings.result",
    data: {
      summary: {
        windowDays: 7,
        totalSavingsUSD: 1.234,
        totalEstimatedCostUSD: 2,
        totalSuggestedCostUSD: 0.766,
        conversationCount: 3,
        generatedAtMs: Date.now(),
        topSavings: [],
      },
    },
  });
  await waitFor(
    async () =>
      (
        await session.app.execute(
          `return document.querySelector('[aria-label="Cost Zaduviruv savings"]')?.textContent ?? ""`,
        )
      ).includes("$1.23 saved"),
    "the savings card",
  );
  await session.saveScreenshot("cost-settings.png");

  await click('//nav[@aria-label="Primary"]/button[.//span[normalize-space(.)="Chat"]]');
  await session.type("textarea[aria-label=Message]", "fix the login bug");
  const request = await session.waitForMessage(
    (m) => m.type === "ai.preflight.estimate.request",
    "the estimate request",
  );
  assert.deepEqual(request.message.data, { conversationId: "", prompt: "fix the login bug" });
  await session.send({
    type: "ai.preflight.estimate.result",
    data: {
      suggested: { model: "claude-haiku-4-5" },
      estimatedCostUSD: 0.0123,
      estimatedCostRangeUSD: [0.01, 0.02],
      riskLevel: "low",
      confidence: 0.82,
      alternatives: [{ provider: "openai", model: "gpt-4o-mini", delta: "-40%" }],
    },
  });
  const banner = () =>
    session.app.execute(`return document.querySelector('section[aria-label="Cost Zaduviruv"]')?.textContent ?? ""`);
  await waitFor(async () => (await banner()).includes("claude-haiku-4-5"), "the Pilot banner");
  assert.match(await banner(), /est\. \$0\.012.*\(\$0\.010 – \$0\.020\).*Risk: low · 82% confidence/);
  await session.saveScreenshot("composer-estimate.png");

  await session.send({
    type: "ai.zaduviruv.hardcap.state",
    data: {
      state: {
        sessionUsedCents: 612,
        sessionCapCents: 500,
        dailyUsedCents: 20,
        dailyCapCents: 50,
        blocked: true,
        behavior: "block",
      },
    },
  });
  await waitFor(
    async () =>
      (
        await session.app.execute(
          `return document.querySelector('[aria-label="Cost Zaduviruv hard-cap exceeded"]')?.textContent ?? ""`,
        )
      ).includes("Session $6.12 / $5.00 · Daily 20¢ / 50¢"),
    "the hard-cap banner",
  );
  await click('//button[starts-with(@aria-label, "Permission mode: ")]');
  await waitFor(
    async () => (await session.app.execute(`return document.querySelector('[role="menu"]') !== null`)) === true,
    "the permission menu",
  );
  await session.saveScreenshot("composer-hard-cap-and-menu.png");
});

test("a cost amount typed while its first save is held is saved after it, the last save carrying the shown value", async () => {
  await click(FOOTER);
  await click(menuItem("Settings"));
  await waitFor(
    async () => (await session.app.execute(`return document.getElementById("conductor") !== null`)) === true,
    "the cost controls section",
    60000,
  );
  const THRESHOLD = '//label[.//span[normalize-space(.)="Cost alert threshold (USD)"]]//input';
  const shown = () =>
    session.app.execute(
      `const label = [...document.querySelectorAll("label")].find((l) => l.textContent.startsWith(arguments[0]));
       return label?.querySelector("input")?.value ?? null;`,
      ["Cost alert threshold (USD)"],
    );
  const before = (await session.requests()).length;
  const saves = async (key) =>
    (await session.requests())
      .slice(before)
      .filter((r) => requestLine(r) === "PUT /api/user/preferences")
      .map((r) => JSON.parse(r.body))
      .filter((body) => key in body);

  // The gateway holds the answer to the first save until released.
  await session.control("POST", "replies", {
    method: "PUT",
    path: "/api/user/preferences",
    mode: "hold",
    status: 200,
    body: { success: true, data: {} },
  });
  // The shown amount is selected, then "2" and "5" are typed over it.
  await session.app.execute(
    `const input = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
     input.scrollIntoView({ block: "center" });
     input.focus();
     input.select();`,
    [THRESHOLD],
  );
  await typeInto(THRESHOLD, "25");
  await waitFor(async () => (await shown()) === "25", "the typed amount");
  // A switch saves at once; once its save has arrived, a second save of the amount would have too.
  await click('//label[.//span[normalize-space(.)="Background estimation"]]/input');
  await waitFor(async () => (await saves("zaduviruvBackgroundEstimation")).length === 1, "the switch's save", 60000);
  assert.deepEqual(await saves("zaduviruvCostThresholdCents"), [{ zaduviruvCostThresholdCents: 200 }]);
  // Out of focus the field shows the amount it holds, with two decimals.
  assert.equal(await shown(), "25.00");
  await session.saveScreenshot("cost-amount-held.png");

  await session.control("POST", "release");
  await waitFor(
    async () => (await saves("zaduviruvCostThresholdCents")).length === 2,
    "the save of the typed amount",
    60000,
  );
  assert.deepEqual(await saves("zaduviruvCostThresholdCents"), [
    { zaduviruvCostThresholdCents: 200 },
    { zaduviruvCostThresholdCents: 2500 },
  ]);
  assert.equal(await shown(), "25.00");
  await session.saveScreenshot("cost-amount-saved.png");
});
