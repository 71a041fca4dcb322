// Signing in with e-mail and password in the real program. The built interface calls the
// production gateway's address, so the program reaches the test gateway the way a user behind a
// corporate proxy would: through HTTPS_PROXY, whose CONNECT tunnels this test answers with TLS
// for that host name (a certificate made here and trusted through SSL_CERT_FILE) and passes on
// to the test gateway on loopback. Nothing leaves the machine.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { TLSSocket } from "node:tls";

import {
  GATEWAY_HOST,
  LIVE_LOGIN_HEADING,
  makeCertificate,
  RELEASE_HOST,
  startDisplay,
  startGateway,
} from "./signed_in_session.mjs";
import { AppSession, waitFor } from "./webdriver.mjs";

let gateway;
let gatewayPort;
let proxy;
let certDir;
let app;
const tunnels = [];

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

let xvfb;

before(async () => {
  xvfb = await startDisplay();
  gateway = await startGateway();
  gatewayPort = gateway.port;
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
  gateway?.stop();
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
    async () =>
      (await app.execute(`return document.querySelector("${LIVE_LOGIN_HEADING}")?.textContent`)) === "Sign in",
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
  // Besides the gateway, only the page's own update check goes out, to the release server.
  assert.ok(
    tunnels.every((target) => target === `${GATEWAY_HOST}:443` || target === `${RELEASE_HOST}:443`),
    tunnels.join(", "),
  );
  assert.ok(tunnels.includes(`${GATEWAY_HOST}:443`), tunnels.join(", "));
  const shown = await app.execute('return document.getElementById("root").textContent');
  assert.ok(!shown.includes("Sign in"), shown);
});
