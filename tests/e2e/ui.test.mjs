import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";

import { AppSession, waitFor } from "./webdriver.mjs";

// A session bus of this test's own, so that the badge's launcher-entry signal has a bus to go to.
let bus;
let app;
before(async () => {
  bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  const [address] = await new Promise((resolve) =>
    createInterface({ input: bus.stdout }).once("line", (line) => resolve([line])),
  );
  process.env.DBUS_SESSION_BUS_ADDRESS = address;
  app = await AppSession.start();
});
after(async () => {
  await app?.stop();
  bus?.kill();
});

// The main window's page carries an inert copy of the login screen, drawn when the page was built,
// so that the window paints it before the scripts have run; the live screen takes its place. The
// mobile preview's page draws another screen and starts empty.
test("the built user interface renders in the window, tagged with the Linux platform", async () => {
  await waitFor(
    async () => (await app.execute('return document.querySelector("#root main:not([inert])") !== null')) === true,
    "the user interface to render",
  );
  const page = await app.run(`
    const served = async (path) => new DOMParser().parseFromString(await (await fetch(path)).text(), "text/html");
    const doc = await served("/index.html");
    const root = doc.documentElement;
    const shell = doc.getElementById("root");
    return {
      platform: document.documentElement.dataset.platform,
      shown: document.querySelector("#root h1")?.textContent,
      liveScreens: [...document.querySelectorAll("#root main")].map((main) => main.inert),
      lang: root.lang,
      className: root.className,
      colorScheme: doc.querySelector('meta[name="color-scheme"]')?.content,
      title: doc.title,
      scripts: [...doc.scripts].map((s) => ({ type: s.type, src: s.getAttribute("src") !== null, inline: s.text.trim() !== "" })),
      styles: doc.querySelectorAll("style").length,
      styledElements: doc.querySelectorAll("[style]").length,
      servedScreen: [...shell.children].map((e) => [e.localName, e.inert, e.querySelector("h1")?.textContent]),
      servedMobilePreviewRoot: (await served("/mobile-preview")).getElementById("root")?.innerHTML,
    };`);
  assert.deepEqual(page, {
    platform: "linux",
    shown: "Sign in",
    liveScreens: [false],
    lang: "en",
    className: "dark",
    colorScheme: "dark",
    title: "Kestrovale",
    scripts: [{ type: "module", src: true, inline: false }],
    styles: 0,
    styledElements: 0,
    servedScreen: [["main", true, "Sign in"]],
    servedMobilePreviewRoot: "",
  });
});

test("a badge count marks the window urgent until it is removed", async () => {
  const setBadge = (count) =>
    app.run(`return await window.__KESTROVALE__.invoke("system_set_badge_count", { count: args[0] });`, [count]);
  const urgent = () =>
    execFileSync("xprop", ["-name", "Kestrovale", "WM_HINTS"], { encoding: "utf8" }).includes(
      "The urgency hint bit is set",
    );

  assert.equal(await setBadge(2), null);
  await waitFor(async () => urgent(), "the urgency hint");
  assert.equal(await setBadge(0), null);
  await waitFor(async () => !urgent(), "the urgency hint to clear");
});
