// Signing in with e-mail and password in the real program. The built interface calls the
// production gateway's address, so the program reaches the test gateway the way a user behind a
// corporate proxy would: through HTTPS_PROXY, whose CONNECT tunnels this test answers with TLS
// for that host name (a certificate made here and trusted through SSL_CERT_FILE) and passes on
// to the test gateway on loopback. Nothing leaves the machine.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import { TLSSocket } from "node:tls";

import { AppSession, waitFor } from "./webdriver.mjs";

const root = new URL("../../", import.meta.url).pathname;
const GATEWAY_HOST = "gateway.kestrovale.com";
let gateway;
let gatewayPort;
let proxy;
let certDir;
let app;
const tunnels = [];

function makeCertificate(dir) {
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
    "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem"),
    "-subj", `/CN=${GATEWAY_HOST}`, "-addext", `subjectAltName=DNS:${GATEWAY_HOST}`,
  ], { stdio: "ignore" });
  return { cert: readFileSync(join(dir, "cert.pem")), key: readFileSync(join(dir, "key.pem")) };
}

function startProxy(credentials) {
  const server = createServer((_, res) => res.writeHead(405).end());
  server.on("connect", (req, socket, head) => {
    tunnels.push(req.url);
    socket.on("error", () => {});
    socket.write("HTTP/1.1 200 Connection Established\r\n\r\n");
    if (head.length > 0) socket.unshift(head);
    const tls = new TLSSocket(socket, { isServer: true, ...credentials });
    const upstream = connect(gatewayPort, "127.0.0.1");
    for (const end of [tls, upstream]) end.on("error", () => (tls.destroy(), upstream.destroy()));
    tls.pipe(upstream).pipe(tls);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// A display of its own: other test files check which window has the focus on the shared one.
async function startDisplay() {
  const server = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const [number] = await once(createInterface({ input: server.stdout }), "line");
  return { server, display: `:${number.trim()}` };
}

let xvfb;

before(async () => {
  xvfb = await startDisplay();
  gateway = spawn("node", [join(root, "tests/gateway/dist/main.js"), "--port", "0", "--exit-on-stdin-close"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const [line] = await once(createInterface({ input: gateway.stdout }), "line");
  gatewayPort = JSON.parse(line).http;
  certDir = mkdtempSync(join(tmpdir(), "kestrovale-sign-in-"));
  proxy = await startProxy(makeCertificate(certDir));
  const proxyUrl = `http://127.0.0.1:${proxy.address().port}`;
  app = await AppSession.start({
    env: {
      DISPLAY: xvfb.display,
      HTTPS_PROXY: proxyUrl,
      https_proxy: proxyUrl,
      NO_PROXY: "",
      no_proxy: "",
      SSL_CERT_FILE: join(certDir, "cert.pem"),
    },
  });
});

after(async () => {
  await app?.stop();
  proxy?.close();
  gateway?.stdin.end();
  gateway?.kill();
  if (certDir) rmSync(certDir, { recursive: true, force: true });
  xvfb?.server.kill();
});

async function element(css) {
  const found = await app.command("POST", "/element", { using: "css selector", value: css });
  return Object.values(found)[0];
}

async function requests() {
  const response = await fetch(`http://127.0.0.1:${gatewayPort}/__control/requests`);
  return (await response.json()).requests;
}

test("signing in with e-mail and password leaves the login screen", async () => {
  await waitFor(
    async () => (await app.execute('return document.querySelector("#root h1")?.textContent')) === "Sign in",
    "the login screen",
  );
  await app.command("POST", `/element/${await element("#login-email")}/value`, { text: "ada@example.com" });
  await app.command("POST", `/element/${await element("#login-password")}/value`, { text: "Secret-pw1" });
  await app.command("POST", `/element/${await element('button[type="submit"]')}/click`, {});

  await waitFor(
    async () => (await app.execute('return document.querySelector("#login-email") === null')) === true,
    "the next screen",
    60000,
  );
  const logins = (await requests()).filter((r) => r.method === "POST" && r.path === "/api/auth/login");
  assert.equal(logins.length, 1);
  const sent = JSON.parse(logins[0].body);
  assert.deepEqual([sent.email, sent.password], ["ada@example.com", "Secret-pw1"]);
  assert.ok(tunnels.every((target) => target === `${GATEWAY_HOST}:443`), tunnels.join(", "));
  const shown = await app.execute('return document.getElementById("root").textContent');
  assert.ok(!shown.includes("Sign in"), shown);
});
