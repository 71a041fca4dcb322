// The plug-ins' page scripts in a DOM without the program: a stand-in bridge records the calls.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { JSDOM } from "jsdom";

const scriptDir = new URL("../../apps/desktop/native/shell/plugins/page_scripts/", import.meta.url);
const script = (name) => readFileSync(new URL(`${name}.js`, scriptDir), "utf8");

// A page of the app's origin with the bridge stand-in and the plug-in scripts, in the order the
// shell injects them.
function page(body = "", answers = {}) {
  const dom = new JSDOM(`<!doctype html><body>${body}</body>`, {
    url: "kestrovale-app://localhost/index.html",
    runScripts: "outside-only",
  });
  const calls = [];
  dom.window.__KESTROVALE__ = {
    invoke(cmd, args) {
      // Copied out of the page's realm, so that the test compares plain values.
      calls.push({ cmd, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
      return cmd in answers ? Promise.resolve(answers[cmd]) : Promise.reject("refused");
    },
  };
  for (const name of ["dialog", "notification", "opener"]) dom.window.eval(script(name));
  return { window: dom.window, calls };
}

function click(window, element, init = {}) {
  const event = new window.MouseEvent("click", { bubbles: true, cancelable: true, button: 0, ...init });
  element.dispatchEvent(event);
  return event;
}

test("a click on a link that opens a new window goes to the opener and not to the webview", () => {
  const { window, calls } = page(`<a id="l" target="_blank" href="https://x/"><span id="s">x</span></a>`);
  const event = click(window, window.document.getElementById("s"));
  assert.equal(event.defaultPrevented, true);
  assert.deepEqual(calls, [{ cmd: "plugin:opener|open_url", args: { url: "https://x/" } }]);
});

test("Ctrl or Shift makes any web, mail or telephone link open outside", () => {
  const { window, calls } = page(`<a id="m" href="mailto:x@y">m</a><a id="t" href="tel:+1">t</a>`);
  assert.equal(click(window, window.document.getElementById("m"), { ctrlKey: true }).defaultPrevented, true);
  assert.equal(click(window, window.document.getElementById("t"), { shiftKey: true }).defaultPrevented, true);
  assert.deepEqual(
    calls.map((c) => c.args.url),
    ["mailto:x@y", "tel:+1"],
  );
});

test("clicks the opener leaves to the webview", () => {
  const { window, calls } = page(`
    <a id="blank" target="_blank" href="https://x/">b</a>
    <a id="self" target="_self" href="https://x/">s</a>
    <a id="file" target="_blank" href="file:///etc/passwd">f</a>
    <a id="none" target="_blank">n</a>
    <span id="plain">p</span>`);
  const $ = (id) => window.document.getElementById(id);
  const prevented = (event) => event.defaultPrevented;
  $("blank").addEventListener("click", (e) => {
    if (e.detail === 7) e.preventDefault();
  });
  const cases = [
    ["Alt held", $("blank"), { altKey: true }, false],
    ["Meta held", $("blank"), { metaKey: true }, false],
    ["middle button", $("blank"), { button: 1 }, false],
    ["prevented by the page", $("blank"), { detail: 7 }, true],
    ["target _self", $("self"), {}, false],
    ["another protocol", $("file"), {}, false],
    ["no address", $("none"), {}, false],
    ["no link", $("plain"), {}, false],
  ];
  for (const [name, element, init, wantPrevented] of cases) {
    assert.equal(prevented(click(window, element, init)), wantPrevented, name);
  }
  assert.deepEqual(calls, []);
});

test("alert sends its text to the dialog plug-in and returns at once", () => {
  const { window, calls } = page();
  assert.equal(window.alert("x"), undefined);
  window.alert();
  window.alert(42);
  assert.deepEqual(calls, [
    { cmd: "plugin:dialog|message", args: { message: "x" } },
    { cmd: "plugin:dialog|message", args: { message: "" } },
    { cmd: "plugin:dialog|message", args: { message: "42" } },
  ]);
});

test("Notification reads denied after load, is read-only and asks the plug-in only when told", async () => {
  const { window, calls } = page("", { "plugin:notification|request_permission": "prompt" });
  assert.equal(window.Notification.permission, "denied");
  assert.equal(Reflect.set(window.Notification, "permission", "granted"), false);
  assert.equal(window.Notification.permission, "denied");
  assert.deepEqual(calls, []);

  assert.equal(await window.Notification.requestPermission(), "default");
  assert.equal(window.Notification.permission, "default");
  new window.Notification("Done", { body: "Build passed" });
  assert.deepEqual(calls, [
    { cmd: "plugin:notification|request_permission", args: undefined },
    { cmd: "plugin:notification|notify", args: { options: { body: "Build passed", title: "Done" } } },
  ]);
});

test("a granted permission is kept as the plug-in answers it", async () => {
  const { window } = page("", { "plugin:notification|request_permission": "granted" });
  assert.equal(await window.Notification.requestPermission(), "granted");
  assert.equal(window.Notification.permission, "granted");
});
