// How the program ends. Closing the last window, SIGTERM and the end of the headless tool end the
// whole process group of every running terminal command and the MCP servers the program started;
// a SIGKILL of the program still ends its command interpreters. A page whose web process dies is
// loaded again once; when it dies again the program ends with a failure status.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { startControlled, testEnvironment, waitFor } from "./webdriver.mjs";

const root = new URL("../../", import.meta.url).pathname;
const invokeBinary =
  process.env.KESTROVALE_INVOKE_BINARY ?? join(root, "build/test/apps/desktop/native/kestrovale-invoke");
const standIn = join(root, "tests/fixtures/mcp-stand-in.mjs");

let dir;
before(() => {
  dir = mkdtempSync(join(tmpdir(), "kv-end-"));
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

// The controlled program with a terminal command of background jobs running, and an MCP server
// when `mcp` is set, both started from its page: {app, group, server}.
async function startWithJobs(name, { mcp = true } = {}) {
  const groupFile = join(dir, `${name}.group`);
  const serverFile = join(dir, `${name}.server`);
  const app = startControlled();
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
  // Repeated until the page runs it; the page starts the calls once.
  const script = `if (window.__KESTROVALE__ && !window.e2eStarted) {
    window.e2eStarted = true;
    for (const [cmd, args] of ${JSON.stringify(calls)}) window.__KESTROVALE__.invoke(cmd, args);
  }`;
  await waitFor(
    async () => {
      if (existsSync(groupFile) && (!mcp || existsSync(serverFile))) return true;
      await app.send("eval", { label: "main", script });
      return false;
    },
    "the page to start the command and the server",
    60000,
  );
  const group = readNumber(groupFile);
  const server = mcp ? readNumber(serverFile) : null;
  // The shell, the pipeline's two processes and the job.
  await waitFor(async () => groupMembers(group).length === 4, "every process of the command's group");
  return { app, group, server };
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

test("a SIGKILL of the program still ends its command interpreters", async () => {
  const { app, group } = await startWithJobs("killed", { mcp: false });
  try {
    app.child.kill("SIGKILL");
    await app.exited;
    // The shell leads its group; its jobs are beyond the reach of the parent-death signal.
    await waitFor(async () => !isAlive(group), `the end of the shell ${group}`);
  } finally {
    app.cleanup();
    for (const pid of groupMembers(group)) process.kill(pid, "SIGKILL");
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
