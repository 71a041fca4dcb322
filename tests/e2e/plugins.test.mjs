// The shell's plug-ins in the real program: the hand-over of a later launch to the running
// instance, deep links, and the page scripts in a real window.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { AppSession, appBinary, waitFor } from "./webdriver.mjs";

const launchLink = "kestrovale://x?y=1";
let app;
before(async () => {
  app = await AppSession.start({ args: [launchLink] });
  await app.run(`
    const k = window.__KESTROVALE__;
    window.heard = { links: [], opened: [] };
    for (const [event, list] of [["deep-link://new-url", "links"], ["test:opened", "opened"]]) {
      const handler = k.transformCallback((e) => window.heard[list].push(e.payload));
      await k.invoke("plugin:event|listen", { event, handler });
    }`);
});
after(async () => {
  await app?.stop();
});

const invoke = (cmd, args = {}) =>
  app.run(
    `try { return { ok: true, value: await window.__KESTROVALE__.invoke(args[0], args[1]) }; }
     catch (error) { return { ok: false, error }; }`,
    [cmd, args],
  );
const heard = () => app.execute("return window.heard");
const mainWindow = async () => (await invoke("plugin:test|window_state", { label: "main" })).value;

// A later launch of the program in the running instance's environment: its exit code and how
// long it ran.
function launch(args) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const child = spawn(appBinary, args, { env: app.env, stdio: "ignore" });
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`the launch with ${JSON.stringify(args)} did not end`));
    }, 60000);
    child.once("exit", (code) => {
      clearTimeout(timer);
      resolve({ code, ms: Date.now() - started });
    });
  });
}

test("a first launch by a deep link makes it the current link", async () => {
  assert.deepEqual(await invoke("plugin:deep-link|get_current"), { ok: true, value: [launchLink] });
});

test("later launches hand over and end; only a lone link of the scheme becomes current", async () => {
  const cases = [
    { args: ["kestrovale://cb?state=1"], current: ["kestrovale://cb?state=1"] },
    { args: [], current: ["kestrovale://cb?state=1"] },
    { args: ["a", "b"], current: ["kestrovale://cb?state=1"] },
    { args: ["https://x"], current: ["kestrovale://cb?state=1"] },
    { args: ["kestrovale://a|b"], current: ["kestrovale://cb?state=1"] },
  ];
  for (const { args, current } of cases) {
    await invoke("plugin:test|hide_window", { label: "main" });
    assert.equal((await mainWindow()).visible, false);
    const second = await launch(args);
    assert.equal(second.code, 0, JSON.stringify(args));
    console.log(`launch ${JSON.stringify(args)} ended after ${second.ms} ms`);
    await waitFor(
      async () => {
        const state = await mainWindow();
        return state.visible && state.active;
      },
      `"main" shown and focused after ${JSON.stringify(args)}`,
    );
    assert.deepEqual(await invoke("plugin:deep-link|get_current"), { ok: true, value: current });
  }
  assert.deepEqual((await heard()).links, [["kestrovale://cb?state=1"]]);
});

test("a peer of another user is not heard, even where the socket lets it in", async () => {
  const runtime = app.env.XDG_RUNTIME_DIR;
  const folder = join(runtime, "com.kestrovale.desktop");
  const socket = join(folder, "single-instance.sock");
  for (const path of [app.dataHome, runtime, folder]) chmodSync(path, 0o711);
  chmodSync(socket, 0o666);
  // Connects as the user "nobody", sends a deep link and reports whether anything came back.
  const peer = `
    const connection = require("node:net").createConnection(process.argv[1]);
    let connected = false;
    let answer = "";
    connection.on("connect", () => {
      connected = true;
      connection.end("/tmp|prog|kestrovale://evil\\0");
    });
    connection.on("data", (data) => (answer += data));
    connection.on("error", () => {});
    connection.on("close", () => console.log(JSON.stringify({ connected, answer })));`;
  const output = execFileSync(process.execPath, ["-e", peer, socket], {
    uid: 65534,
    gid: 65534,
    encoding: "utf8",
  });
  assert.deepEqual(JSON.parse(output), { connected: true, answer: "" });
  assert.deepEqual(await invoke("plugin:deep-link|get_current"), {
    ok: true,
    value: ["kestrovale://cb?state=1"],
  });
  assert.deepEqual((await heard()).links, [["kestrovale://cb?state=1"]]);
});

test("in a real window a click on a new-window link goes to the opener", async () => {
  await app.execute(`
    const link = document.createElement("a");
    link.id = "out";
    link.target = "_blank";
    link.href = "https://x/";
    link.textContent = "out";
    document.body.prepend(link);
    window.addEventListener("click", (e) => (window.heard.prevented = e.defaultPrevented));`);
  const element = await app.command("POST", "/element", { using: "css selector", value: "#out" });
  await app.command("POST", `/element/${Object.values(element)[0]}/click`, {});
  await waitFor(async () => (await heard()).opened.length === 1, "the opener to be asked");
  const after = await heard();
  assert.deepEqual(after.opened, [["xdg-open", "https://x/"]]);
  assert.equal(after.prevented, true);
  assert.equal(await app.execute("return location.href"), "kestrovale-app://localhost/index.html");
});

test("in a real window Notification reads denied and alert returns at once with a native box", async () => {
  assert.equal(await app.execute("return Notification.permission"), "denied");
  assert.equal(await app.execute(`return [alert("x"), "went on"][1]`), "went on");
  await waitFor(
    () => execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" }).includes('"Kestrovale Desktop"'),
    "the message box",
  );
});
