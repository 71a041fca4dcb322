// Page calls answered long after they were made. WebKit releases the JavaScript context a message
// arrives in once its page has been quiet for about ten seconds, so an answer that comes later must
// not depend on it: the gate's workspace_open stays pending for 30 s while the picker is open, a
// quick series of terminal commands is cancelled meanwhile, and the page goes on answering for a
// minute after the folder is picked. The waits are durations on purpose: the time itself is what
// is tested.
import assert from "node:assert/strict";
import { mkdtempSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { SignedInSession } from "./signed_in_session.mjs";
import { waitFor } from "./webdriver.mjs";

const CYCLES = 25;
const CANCEL_DELAYS_MS = [0, 5, 20, 60, 150];
const PENDING_MS = 30000;
const ANSWERING_MS = 60000;

let session;
let folder;
before(async () => {
  folder = realpathSync(mkdtempSync(join(tmpdir(), "kv-late-")));
  session = await SignedInSession.start();
});
after(async () => {
  await session?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const until = (instant) => new Promise((resolve) => setTimeout(resolve, Math.max(0, instant - Date.now())));

const pickerPending = () =>
  session.app.execute(
    'return [...document.querySelectorAll("button")].some((b) => b.textContent === "Opening workspace picker…")',
  );

test("late answers reach the page, which keeps answering", async () => {
  // With no recent workspace, the gate opens its picker by itself: workspace_open is pending.
  await waitFor(pickerPending, "the gate's picker", 60000);
  const pendingSince = Date.now();

  const { runs, cancels } = await session.app.run(
    `const k = window.__KESTROVALE__;
     const [workspace, delays, count] = args;
     const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));
     const runs = [];
     const cancels = [];
     for (let i = 0; i < count; i += 1) {
       const requestId = "cycle-" + i;
       runs.push(settle(k.invoke("exec_tool", {
         requestId, workspace, name: "run_command", args: { command: "sleep 30 | cat", timeout_ms: 20000 },
       })));
       await new Promise((resolve) => setTimeout(resolve, delays[i % delays.length]));
       cancels.push(await settle(k.invoke("cancel_tool", { requestId })));
     }
     return { runs: await Promise.all(runs), cancels };`,
    [folder, CANCEL_DELAYS_MS, CYCLES],
  );
  assert.equal(runs.length, CYCLES);
  runs.forEach((run, i) => {
    // A cancel that came before the command was registered finds nothing: the time-out ends it.
    const cancelled = cancels[i].ok && cancels[i].value.success === true;
    assert.equal(run.ok, true, JSON.stringify(run));
    assert.equal(run.value.success, true, JSON.stringify(run));
    assert.equal(run.value.result.cancelled, cancelled, JSON.stringify({ run, cancel: cancels[i] }));
    assert.equal(run.value.result.timedOut, !cancelled, JSON.stringify(run));
  });

  await until(pendingSince + PENDING_MS);
  assert.equal(await pickerPending(), true);
  await session.openWorkspace(folder);
  const picked = Date.now();
  for (;;) {
    const answer = await session.invoke("plugin:window|is_focused");
    assert.equal(answer.ok, true, JSON.stringify(answer));
    if (Date.now() >= picked + ANSWERING_MS) break;
    await until(Math.min(Date.now() + 5000, picked + ANSWERING_MS));
  }
});
