// The user interface's gateway client on its plain-browser road: the page, served by Vite's dev
// server, runs in Debian's Chromium and calls the test gateway on another loopback port itself,
// across origins, with pre-flight requests.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";

import { chromium } from "playwright-core";
import { createServer } from "vite";

const root = new URL("../../", import.meta.url).pathname;
let gateway;
let gatewayUrl;
let vite;
let browser;

before(async () => {
  gateway = spawn("node", [join(root, "tests/gateway/dist/main.js"), "--port", "0", "--exit-on-stdin-close"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const [line] = await once(createInterface({ input: gateway.stdout }), "line");
  gatewayUrl = `http://127.0.0.1:${JSON.parse(line).http}`;
  vite = await createServer({
    root: join(root, "apps/desktop"),
    configFile: join(root, "apps/desktop/vite.config.ts"),
    logLevel: "warn",
    server: { host: "127.0.0.1", port: 0, strictPort: false, hmr: false },
  });
  await vite.listen();
  // Tests run as root, where Chromium's own sandbox cannot start.
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox"] });
});

after(async () => {
  await browser?.close();
  await vite?.close();
  gateway?.stdin.end();
  gateway?.kill();
});

async function control(path, body) {
  const response = await fetch(`${gatewayUrl}/__control/${path}`, {
    method: body === undefined ? "GET" : "POST",
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return response.json();
}

test("the plain-browser road loads the providers and the saved selection from the gateway", async () => {
  const { accessToken } = await control("session", { email: "ada@example.com" });
  const saved = await fetch(`${gatewayUrl}/api/user/preferences`, {
    method: "PUT",
    headers: { authorization: `Bearer ${accessToken}`, "content-type": "application/json" },
    body: JSON.stringify({ aiProvider: "anthropic", aiModel: "claude-sonnet-4.5" }),
  });
  assert.equal(saved.status, 200);

  const page = await browser.newPage();
  // Any page of the dev server gives the origin; the app's own entry is not needed here.
  await page.goto(`${vite.resolvedUrls.local[0]}tsconfig.json`, { waitUntil: "commit", timeout: 120000 });
  const answer = await page.evaluate(
    async ({ base, token }) => {
      const client = await import("/src/lib/api-client.ts");
      return { native: client.isNativeRuntime(), providers: await client.fetchProviders(base, token) };
    },
    { base: gatewayUrl, token: accessToken },
  );

  assert.equal(answer.native, false);
  assert.equal(answer.providers.source, "catalog");
  assert.equal(answer.providers.selectedProvider, "anthropic");
  assert.equal(answer.providers.selectedModel, "claude-sonnet-4.5");
  assert.deepEqual(
    answer.providers.providers.map((p) => [p.provider, p.isEnabled]),
    [
      ["openai", true],
      ["anthropic", true],
      ["mistral", false],
    ],
  );
  const { requests } = await control("requests");
  const reads = requests.filter((r) => r.method === "GET").map((r) => [r.path, r.headers.authorization]);
  assert.deepEqual(reads.sort(), [
    ["/api/models/catalog?clientRole=desktop_app", `Bearer ${accessToken}`],
    ["/api/user/preferences/ai", `Bearer ${accessToken}`],
  ]);
  assert.ok(
    requests.every((r) => r.method !== "OPTIONS"),
    "pre-flights are answered, not recorded",
  );
});

test("the plain-browser road lists the library's catalogue from the gateway", async () => {
  await control("reset", {});
  await control("seed", {
    librarySkills: [
      { id: "e1", slug: "pdf-tools", name: "PDF tools", targets: ["own", "codex"] },
      { id: "e2", slug: "pdf-community", name: "PDF community", trustTier: "COMMUNITY" },
      { id: "e3", slug: "git-helper", name: "Git helper" },
    ],
  });
  const { accessToken } = await control("session", { email: "ada@example.com" });

  const page = await browser.newPage();
  await page.goto(`${vite.resolvedUrls.local[0]}tsconfig.json`, { waitUntil: "commit", timeout: 120000 });
  const answer = await page.evaluate(
    async ({ base, token }) => {
      const { libraryApi } = await import("/src/lib/library-api.ts");
      return {
        everything: await libraryApi.list({}, base, token),
        searched: await libraryApi.list({ q: "pdf", targets: ["codex"], includeCommunity: false }, base, token),
        installed: await libraryApi.installed(base, token),
      };
    },
    { base: gatewayUrl, token: accessToken },
  );

  // Community skills are listed only when asked for.
  assert.deepEqual(
    answer.everything.map((s) => s.id),
    ["e1", "e3"],
  );
  assert.deepEqual(
    answer.searched.map((s) => [s.id, s.slug, s.trustTier]),
    [["e1", "pdf-tools", "VERIFIED"]],
  );
  assert.deepEqual(answer.installed, []);
  const { requests } = await control("requests");
  assert.deepEqual(
    requests.map((r) => [r.method, r.path, r.headers.authorization, r.headers.origin !== undefined]),
    [
      ["GET", "/api/library/skills?", `Bearer ${accessToken}`, true],
      ["GET", "/api/library/skills?q=pdf&targets=codex&includeCommunity=false", `Bearer ${accessToken}`, true],
      ["GET", "/api/library/installed", `Bearer ${accessToken}`, true],
    ],
  );
});
