// How the program ends. Closing the last window, SIGTERM and the end of the headless tool end the
// whole process group of every running terminal command and the MCP servers the program started;
// a SIGKILL of the program ends them too, with its Expo servers and browsers. A page whose web
// process dies is loaded again once; when it dies again the program ends with a failure status.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";

import { expoStandInProject, startControlled, testEnvironment, waitFor } from "./webdriver.mjs";

const root = new URL("../../", import.meta.url).pathname;
const invokeBinary =
  process.env.KESTROVALE_INVOKE_BINARY ?? join(root, "build/test/apps/desktop/native/kestrovale-invoke");
const standIn = join(root, "tests/fixtures/mcp-stand-in.mjs");
const browser = join(root, "apps/desktop/native/tests/fixtures/browser/chromium-no-sandbox");

let dir;
// The program's temporary folder, where its browser profiles go: no other program's are there.
let programTmp;
before(() => {
  dir = realpathSync(mkdtempSync(join(tmpdir(), "kv-end-")));
  programTmp = join(dir, "tmp");
  mkdirSync(programTmp);
});
after(() => {
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// A terminal command that leaves a pipeline and a job running in the background of its shell and
// waits for them. The shell writes its own id, which is its process group's, to `file` first.
const backgroundJobs = (file) => `sleep 300 | cat & sleep 300 & echo $$ > ${file}.tmp && mv ${file}.tmp ${file}; wait`;

function processState(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return { state: fields[0], group: Number(fields[2]) };
  } catch {
    return null;
  }
}

const isAlive = (pid) => !["Z", "X", undefined].includes(processState(pid)?.state);

// The live processes of process group `group`.
function groupMembers(group) {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((pid) => processState(pid)?.group === group && isAlive(pid));
}

const readNumber = (file) => Number(readFileSync(file, "utf8").trim());

// The live processes of the browsers whose profiles are in the program's temporary folder.
function browserProcesses() {
  const marker = `--user-data-dir=${programTmp}/kestrovale-browser-`;
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((pid) => {
      try {
        return isAlive(pid) && readFileSync(`/proc/${pid}/cmdline`, "utf8").includes(marker);
      } catch {
        return false; // ended while we looked
      }
    });
}

// The controlled program with a terminal command of background jobs running, an MCP server when
// `mcp` is set, and an Expo server and a headless browser when `expo` and `browser` are, all
// started from its page: {app, group, server, expo} (the Expo launcher's process id).
async function startWithJobs(name, { mcp = true, expo = false, browser: withBrowser = false } = {}) {
  const groupFile = join(dir, `${name}.group`);
  const serverFile = join(dir, `${name}.server`);
  const expoRecord = expo ? join(expoStandInProject(dir, `${name}-expo`), ".standin", "record.json") : null;
  const app = startControlled({ env: { KESTROVALE_BROWSER_PATH: browser, TMPDIR: programTmp } });
  const calls = [
    [
      "exec_tool",
      { requestId: name, workspace: dir, name: "run_command", args: { command: backgroundJobs(groupFile) } },
    ],
  ];
  if (mcp) {
    calls.push([
      "mcp_start_server",
      {
        config: {
          serverId: "e2e",
          command: "node",
          args: [standIn, JSON.stringify({ pidFile: serverFile })],
          trusted: true,
        },
      },
    ]);
  }
  if (expo) {
    calls.push(["mobile_preview_start_expo", { workspacePath: dir, projectRoot: dirname(dirname(expoRecord)) }]);
  }
  if (withBrowser) calls.push(["browser_create_session", { args: { url: "about:blank", headless: true } }]);
  // Repeated until the page runs it; the page starts the calls once.
  const script = `if (window.__KESTROVALE__ && !window.e2eStarted) {
    window.e2eStarted = true;
    for (const [cmd, args] of ${JSON.stringify(calls)}) window.__KESTROVALE__.invoke(cmd, args);
  }`;
  await waitFor(
    async () => {
      const started =
        existsSync(groupFile) &&
        (!mcp || existsSync(serverFile)) &&
        (!expo || existsSync(expoRecord)) &&
        (!withBrowser || browserProcesses().length > 0);
      if (started) return true;
      await app.send("eval", { label: "main", script });
      return false;
    },
    "the page to start the command, the server, the Expo server and the browser",
    60000,
  );
  const group = readNumber(groupFile);
  const server = mcp ? readNumber(serverFile) : null;
  const expoPid = expo ? JSON.parse(readFileSync(expoRecord, "utf8")).pid : null;
  // The shell, the pipeline's two processes and the job.
  await waitFor(async () => groupMembers(group).length === 4, "every process of the command's group");
  return { app, group, server, expo: expoPid };
}

for (const [how, end] of [
  ["the last window closes", (app) => app.send("close_window", { label: "main" })],
  ["SIGTERM arrives", (app) => app.child.kill("SIGTERM")],
]) {
  test(`when ${how}, the program ends running commands with all their jobs and its MCP servers`, async () => {
    const { app, group, server } = await startWithJobs(how.replaceAll(" ", "-"));
    try {
      await end(app);
      assert.equal(await app.exited, 0);
      await waitFor(async () => groupMembers(group).length === 0, `the end of process group ${group}`);
      await waitFor(async () => !isAlive(server), `the end of MCP server ${server}`);
    } finally {
      app.cleanup();
    }
  });
}

test("a SIGKILL of the program ends its commands with all their jobs, its MCP servers, Expo servers and browsers", async () => {
  const { app, group, server, expo } = await startWithJobs("killed", { expo: true, browser: true });
  try {
    app.child.kill("SIGKILL");
    await app.exited;
    await waitFor(async () => groupMembers(group).length === 0, `the end of process group ${group}`);
    await waitFor(async () => !isAlive(server), `the end of MCP server ${server}`);
    // The Expo launcher leads a group of its own.
    await waitFor(async () => groupMembers(expo).length === 0, `the end of the Expo server ${expo}`);
    await waitFor(async () => browserProcesses().length === 0, "the end of the browser");
  } finally {
    app.cleanup();
    for (const pid of [...groupMembers(group), ...groupMembers(expo), ...browserProcesses()]) {
      process.kill(pid, "SIGKILL");
    }
    if (isAlive(server)) process.kill(server, "SIGKILL");
  }
});

test("the headless tool, interrupted while a command runs, ends the command's whole group", async () => {
  const groupFile = join(dir, "headless.group");
  const dataHome = mkdtempSync(join(tmpdir(), "kv-end-invoke-"));
  const { env, stop } = testEnvironment(dataHome, { keyring: false });
  const args = { requestId: "h", workspace: dir, name: "run_command", args: { command: backgroundJobs(groupFile) } };
  const tool = spawn(invokeBinary, ["exec_tool", JSON.stringify(args)], { env, stdio: "ignore" });
  const exited = new Promise((resolve) => tool.once("exit", (code) => resolve(code)));
  try {
    await waitFor(async () => existsSync(groupFile), "the command to start", 60000);
    const group = readNumber(groupFile);
    await waitFor(async () => groupMembers(group).length === 4, "every process of the command's group");
    tool.kill("SIGINT");
    assert.equal(await exited, 130);
    await waitFor(async () => groupMembers(group).length === 0, `the end of process group ${group}`);
  } finally {
    tool.kill("SIGKILL");
    stop();
    rmSync(dataHome, { recursive: true, force: true });
  }
});

test("a page whose web process dies is loaded again once; a second death ends the program with status 1", async () => {
  const app = startControlled();
  // The page of "main" runs scripts and its calls are answered: it opens the window `label`.
  const answers = async (label) => {
    await waitFor(
      async () => {
        const state = await app.send("window_state", { label });
        if (state.value !== null) return true;
        await app.send("eval", {
          label: "main",
          script: `window.__KESTROVALE__?.invoke("plugin:test|open_window", { label: "${label}", url: "index.html" })`,
        });
        return false;
      },
      `the page of main to open ${label}`,
      60000,
    );
  };
  const logged = (message) =>
    app.log.some((line) => line.fields?.message === message && line.fields?.window === "main");
  try {
    await answers("probe-1");
    assert.deepEqual(await app.send("terminate_web_process", { label: "main" }), { ok: true, value: true });
    await waitFor(async () => logged("the web process of a window ended; reloading its page"), "the log line");
    await answers("probe-2");
    assert.deepEqual(await app.send("terminate_web_process", { label: "main" }), { ok: true, value: true });
    assert.equal(await app.exited, 1);
    assert.ok(logged("the web process of a window ended again after its reload; the program ends"));
  } finally {
    app.cleanup();
  }
});
