// The real program, signed in against the test gateway, for end-to-end tests of what happens
// after sign-in. Not a test file itself. Use:
//
//   import { SignedInSession } from "./signed_in_session.mjs";
//   let session;
//   before(async () => { session = await SignedInSession.start(); });   // signed in as ada@example.com
//   after(async () => { await session?.stop(); });
//   test("…", async () => {
//     const hello = (await session.waitForConnection((c) => c.hello !== null, "a hello")).hello;
//     await session.send({ type: "stream_token", data: {} });            // gateway → program
//     const frame = await session.waitForMessage((m) => m.type === "checkpoint.list", "a list request");
//     await session.openWorkspace(folder);                                // through the workspace gate
//     await session.drop();                                               // gateway ends the connection
//   });
//
// `start` options: `signIn: false` stops at the login screen; `email`, `password`; `helloAck`,
// the message the gateway answers every hello with (DEFAULT_HELLO_ACK; null for no answer);
// `env`, more variables for the program; `binary`, another build of the program; `gatewayArgs`,
// more command-line options of the test gateway (e.g. "--try-out"). `session.app` is the
// AppSession (webdriver.mjs) for anything else, `session.invoke(cmd, args)` runs a command in the
// page.
//
// How the program reaches the test gateway: the interface calls the production addresses
// (https://gateway.kestrovale.com and wss://gateway.kestrovale.com/ws, and the update manifest at
// https://releases.kestrovale.com/desktop/latest.json), and the WebSocket client connects
// directly, never through a proxy. So the driver, and with it the program, runs in a private mount
// namespace whose /etc/hosts (a bind mount seen by nobody else) resolves both names to a loopback
// address picked at random for this session. There a TLS listener on port 443 with a certificate
// made here for both names passes HTTPS and WSS on to the test gateway's plain port, which
// answers for both hosts. The native side trusts the certificate through SSL_CERT_FILE; the
// webview reads only the system's trust bundle, so in the same namespace a copy of that bundle
// with the certificate added is bind-mounted over it. Nothing leaves the machine.
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { createInterface } from "node:readline";
import { createServer as createTlsServer } from "node:tls";

import { HELLO_ACK } from "../gateway/dist/try-out.js";
import { AppSession, waitFor } from "./webdriver.mjs";

const root = new URL("../../", import.meta.url).pathname;
export const GATEWAY_HOST = "gateway.kestrovale.com";
export const RELEASE_HOST = "releases.kestrovale.com";
const SYSTEM_TRUST_BUNDLE = "/etc/ssl/certs/ca-certificates.crt";
// WebDriver's codes of the keys the tests press.
// An update manifest announcing release 0.2.0 for this machine's platform, with `notes`.
export function newerReleaseManifest(notes) {
  const platform = process.arch === "arm64" ? "linux-aarch64" : "linux-x86_64";
  return {
    version: "0.2.0",
    pub_date: "2026-04-18T10:00:00Z",
    notes,
    platforms: {
      [platform]: { url: `https://${RELEASE_HOST}/desktop/kestrovale-0.2.0.deb`, sha256: "ab".repeat(32) },
    },
  };
}

export const KEY = { ENTER: "\uE007", CONTROL: "\uE009", END: "\uE010" };

// The login screen's heading once the page's scripts have put the live screen in place: until
// then the window shows an inert copy drawn when the page was built, which takes no input.
export const LIVE_LOGIN_HEADING = "#root main:not([inert]) h1";

export const DEFAULT_EMAIL = "ada@example.com";
export const DEFAULT_PASSWORD = "Secret-pw1";
// The acknowledgement the test gateway greets with on its own in a try-out; its capabilities
// make the program ask for its lists right after the handshake, which shows that it arrived.
export const DEFAULT_HELLO_ACK = HELLO_ACK;

// A self-signed certificate for `hosts` (one name or a list) in `dir`.
export function makeCertificate(dir, hosts = GATEWAY_HOST) {
  const names = [hosts].flat();
  execFileSync(
    "openssl",
    [
      "req",
      "-x509",
      "-newkey",
      "rsa:2048",
      "-nodes",
      "-days",
      "1",
      "-keyout",
      join(dir, "key.pem"),
      "-out",
      join(dir, "cert.pem"),
      "-subj",
      `/CN=${names[0]}`,
      "-addext",
      `subjectAltName=${names.map((name) => `DNS:${name}`).join(",")}`,
    ],
    { stdio: "ignore" },
  );
  return { cert: readFileSync(join(dir, "cert.pem")), key: readFileSync(join(dir, "key.pem")) };
}

// A display of its own: other test files check which window has the focus on the shared one.
export async function startDisplay() {
  const server = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const [number] = await once(createInterface({ input: server.stdout }), "line");
  return { server, display: `:${number.trim()}` };
}

// The test gateway on a free loopback port, with more command-line options in `args`; it ends
// when this process closes its standard input.
export async function startGateway(args = []) {
  const main = join(root, "tests/gateway/dist/main.js");
  const child = spawn("node", [main, "--port", "0", "--exit-on-stdin-close", ...args], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  const [line] = await once(createInterface({ input: child.stdout }), "line");
  return {
    port: JSON.parse(line).http,
    stop() {
      child.stdin.end();
      child.kill();
    },
  };
}

function parsed(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function randomLoopbackAddress() {
  const byte = (low, high) => low + Math.floor(Math.random() * (high - low + 1));
  return `127.${byte(1, 254)}.${byte(0, 255)}.${byte(1, 254)}`;
}

function listenOnce(server, address) {
  return new Promise((resolve, reject) => {
    const failed = (error) => reject(error);
    server.once("error", failed);
    server.listen(443, address, () => {
      server.off("error", failed);
      resolve();
    });
  });
}

// TLS on port 443 of a random loopback address, each connection passed on to `port` in the clear.
// Both legs send at once (no Nagle): the relay must not add its own wait to a round trip measured
// through it.
async function startTlsFront(credentials, port) {
  const server = createTlsServer({ ...credentials, noDelay: true }, (tls) => {
    const upstream = connect({ port, host: "127.0.0.1", noDelay: true });
    for (const end of [tls, upstream]) end.on("error", () => (tls.destroy(), upstream.destroy()));
    tls.pipe(upstream).pipe(tls);
  });
  server.on("tlsClientError", () => {});
  for (let tries = 0; ; tries += 1) {
    const address = randomLoopbackAddress();
    try {
      await listenOnce(server, address);
      return { server, address };
    } catch (error) {
      if (error.code !== "EADDRINUSE" || tries >= 20) throw error;
    }
  }
}

// Runs the driver with `hostsFile` bind-mounted over /etc/hosts and `trustBundle` over the system's
// trust bundle, in a mount namespace of its own; with private propagation the mounts never reach
// the rest of the machine.
function privateNamesLauncher(hostsFile, trustBundle) {
  return [
    "unshare",
    "--mount",
    "--propagation",
    "private",
    "--",
    "sh",
    "-c",
    `mount --bind "$0" /etc/hosts && mount --bind "$1" ${SYSTEM_TRUST_BUNDLE} && shift && exec "$@"`,
    hostsFile,
    trustBundle,
  ];
}

export class SignedInSession {
  static async start({
    signIn = true,
    email = DEFAULT_EMAIL,
    password = DEFAULT_PASSWORD,
    helloAck = DEFAULT_HELLO_ACK,
    env = {},
    binary,
    gatewayArgs = [],
  } = {}) {
    const session = new SignedInSession();
    try {
      await session.#start({ helloAck, env, binary, gatewayArgs });
      if (signIn) await session.signIn(email, password);
    } catch (error) {
      await session.stop();
      throw error;
    }
    return session;
  }

  async #start({ helloAck, env, binary, gatewayArgs }) {
    this.display = await startDisplay();
    this.gateway = await startGateway(gatewayArgs);
    this.gatewayUrl = `http://127.0.0.1:${this.gateway.port}`;
    if (helloAck !== null) await this.greet([{ json: helloAck }]);
    this.dir = mkdtempSync(join(tmpdir(), "kestrovale-signed-in-"));
    const credentials = makeCertificate(this.dir, [GATEWAY_HOST, RELEASE_HOST]);
    const front = await startTlsFront(credentials, this.gateway.port);
    this.front = front.server;
    const hostsFile = join(this.dir, "hosts");
    writeFileSync(hostsFile, `${front.address} ${GATEWAY_HOST} ${RELEASE_HOST}\n${readFileSync("/etc/hosts", "utf8")}`);
    const trustBundle = join(this.dir, "trust.pem");
    writeFileSync(trustBundle, `${readFileSync(SYSTEM_TRUST_BUNDLE, "utf8")}\n${credentials.cert}`);
    this.app = await AppSession.start({
      env: {
        DISPLAY: this.display.display,
        SSL_CERT_FILE: join(this.dir, "cert.pem"),
        HTTPS_PROXY: "",
        https_proxy: "",
        ALL_PROXY: "",
        all_proxy: "",
        ...env,
      },
      launcher: privateNamesLauncher(hostsFile, trustBundle),
      binary,
    });
  }

  async stop() {
    await this.app?.stop();
    this.front?.close();
    this.gateway?.stop();
    if (this.dir) rmSync(this.dir, { recursive: true, force: true });
    this.display?.server.kill();
  }

  // Signs in through the login screen and waits until the next screen shows.
  async signIn(email = DEFAULT_EMAIL, password = DEFAULT_PASSWORD) {
    await waitFor(async () => (await this.text(LIVE_LOGIN_HEADING)) === "Sign in", "the login screen", 60000);
    await this.type("#login-email", email);
    await this.type("#login-password", password);
    await this.click('button[type="submit"]');
    await waitFor(
      async () => (await this.app.execute('return document.querySelector("#login-email") === null')) === true,
      "the screen after the login screen",
      60000,
    );
  }

  // --- the page ---

  async element(css) {
    const found = await this.app.command("POST", "/element", { using: "css selector", value: css });
    return Object.values(found)[0];
  }

  async type(css, text) {
    await this.app.command("POST", `/element/${await this.element(css)}/value`, { text });
  }

  async click(css) {
    await this.app.command("POST", `/element/${await this.element(css)}/click`, {});
  }

  // Presses `keys` together, as a user holds a modifier and presses a key (e.g. Ctrl+2).
  async chord(...keys) {
    const down = keys.map((value) => ({ type: "keyDown", value }));
    const up = [...keys].reverse().map((value) => ({ type: "keyUp", value }));
    await this.app.command("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: [...down, ...up] }],
    });
  }

  // With KV_E2E_SCREENSHOTS set to a folder, saves the window there as `name` once the page has
  // rendered two more frames, so that the picture shows what the page last drew.
  async saveScreenshot(name) {
    const dir = process.env.KV_E2E_SCREENSHOTS;
    if (!dir) return;
    await this.app.run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    const png = await this.app.command("GET", "/screenshot");
    writeFileSync(join(dir, name), Buffer.from(png, "base64"));
  }

  // The text content of the first element matching `css`, null when there is none.
  text(css) {
    return this.app.execute("return document.querySelector(arguments[0])?.textContent ?? null", [css]);
  }

  // Runs a command through the page bridge: {ok: true, value} or {ok: false, error}.
  invoke(cmd, args = {}) {
    return this.app.run(
      `try { return { ok: true, value: await window.__KESTROVALE__.invoke(args[0], args[1]) }; }
       catch (error) { return { ok: false, error }; }`,
      [cmd, args],
    );
  }

  // Stores `folder` in the preferences, at the login screen: the program reopens the workspace it
  // finds there after sign-in, so it goes from sign-in straight to the chat view.
  async rememberWorkspace(folder) {
    const call = async (cmd, args) => {
      const answer = await this.invoke(cmd, args);
      if (!answer.ok) throw new Error(`${cmd}: ${JSON.stringify(answer.error)}`);
      return answer.value;
    };
    const rid = await call("plugin:store|load", { path: "prefs.json" });
    await call("plugin:store|set", { rid, key: "session.workspace", value: { path: folder, name: basename(folder) } });
    await call("plugin:store|save", { rid });
  }

  // The gateway connection whose hello names `folder`, once the interface has taken its handshake
  // (it then asks for the checkpoint list).
  async waitForWorkspaceSession(folder) {
    const connection = await this.waitForConnection(
      (c) => c.open && c.hello?.workspaceRoot === folder,
      "a hello naming the workspace",
    );
    await this.waitForMessage(
      (m, c) => c.id === connection.id && m.type === "checkpoint.list",
      "the interface to take the handshake",
    );
    return connection;
  }

  // Answers the workspace gate's folder picker with `folder` (opening the picker with the gate's
  // button when it is not already open) and waits until the gate has gone.
  async openWorkspace(folder) {
    await waitFor(async () => (await this.text("#root h1")) === "Choose a workspace", "the workspace gate", 60000);
    await waitFor(
      async () => {
        const answered = await this.invoke("plugin:test|answer_file_chooser", { paths: [folder] });
        if (answered.ok && answered.value !== null) return true;
        await this.app.execute(
          `const button = [...document.querySelectorAll("button")].find((b) => b.textContent === "Choose workspace");
         button?.click();`,
        );
        return false;
      },
      "the folder picker",
      60000,
    );
    await waitFor(async () => (await this.text("#root h1")) !== "Choose a workspace", "the gate to close");
  }

  // --- the gateway ---

  async control(method, path, body) {
    const response = await fetch(`${this.gatewayUrl}/__control/${path}`, {
      method,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} /__control/${path}: ${JSON.stringify(json)}`);
    return json;
  }

  // Every REST request the gateway received, oldest first: {method, path, headers, body}.
  async requests() {
    return (await this.control("GET", "requests")).requests;
  }

  // The gateway's open sign-in sessions: {email, accessToken, refreshToken}.
  async sessions() {
    return (await this.control("GET", "sessions")).sessions;
  }

  // Every WebSocket connection so far, oldest first: {id, headers, hello, frames, open, closeCode}.
  async connections() {
    return (await this.control("GET", "ws/connections")).connections;
  }

  // The newest connection that satisfies `check`, once one does.
  async waitForConnection(check, what, timeoutMs = 60000) {
    let found;
    try {
      await waitFor(
        async () => {
          found = (await this.connections()).reverse().find(check);
          return found !== undefined;
        },
        what,
        timeoutMs,
      );
    } catch (error) {
      throw new Error(`${error.message}\n${await this.connectionReport()}`);
    }
    return found;
  }

  // What a failed wait on the connection saw: every connection's hello and end, and the page.
  async connectionReport() {
    const lines = (await this.connections().catch(() => [])).map((c) =>
      JSON.stringify({
        id: c.id,
        open: c.open,
        closeCode: c.closeCode,
        workspaceRoot: c.hello?.workspaceRoot,
        resuming: c.hello?.resuming,
        frames: c.frames.length,
      }),
    );
    const page = await this.text("#root").catch((error) => `(page unreadable: ${error})`);
    return `connections:\n${lines.join("\n")}\npage: ${page}`;
  }

  // The first text frame after the hello, parsed, that satisfies `check(message, connection)`.
  async waitForMessage(check, what, timeoutMs = 60000) {
    let found;
    await waitFor(
      async () => {
        for (const connection of await this.connections()) {
          for (const frame of connection.frames.slice(1)) {
            if (frame.kind !== "text") continue;
            const message = parsed(frame.data);
            if (message !== undefined && check(message, connection)) {
              found = { message, connection };
              return true;
            }
          }
        }
        return false;
      },
      what,
      timeoutMs,
    );
    return found;
  }

  // Sends `message` (as JSON) to the program on `connection`, by default the newest one that has
  // said hello (or the next one, when none has).
  send(message, { connection } = {}) {
    return this.control("POST", "ws/actions", { actions: [{ json: message }], connection });
  }

  // Scripted actions (see tests/gateway/src/websocket.ts) for the next connection, after its hello.
  queueForNextConnection(actions) {
    return this.control("POST", "ws/actions", { actions, next: true });
  }

  // Actions performed after every later hello (none when empty).
  greet(actions) {
    return this.control("POST", "ws/greeting", { actions });
  }

  // Ends a connection from the gateway's side: `mode` "close" (a close frame), "end" or "reset".
  drop({ connection, mode = "close" } = {}) {
    return this.control("POST", "ws/close", { connection, mode });
  }
}
