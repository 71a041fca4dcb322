// A small W3C WebDriver client for WebKitWebDriver driving the real program under Xvfb.
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

const root = new URL("../../", import.meta.url).pathname;
export const appBinary =
  process.env.KESTROVALE_APP_BINARY ?? join(root, "build/test/apps/desktop/native/kestrovale-desktop");

// A project in `parent` whose Expo launcher is the stand-in of tests/fixtures, which records its
// process id in ".standin/record.json" of the project.
export function expoStandInProject(parent, name) {
  const project = join(parent, name);
  mkdirSync(join(project, "node_modules", ".bin"), { recursive: true });
  writeFileSync(join(project, "package.json"), '{"dependencies":{"expo":"~52.0.0"}}');
  const launcher = join(project, "node_modules", ".bin", "expo");
  copyFileSync(join(root, "tests/fixtures/expo-standin.js"), launcher);
  chmodSync(launcher, 0o755);
  return project;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function waitFor(check, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  let last;
  while (Date.now() < deadline) {
    try {
      if (await check()) return;
    } catch (error) {
      last = error;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last}` : ""}`);
}

// The environment of one program under test: its own data folder, runtime folder and session
// bus, so that programs of parallel tests never meet as instances of one another, nor through a
// session bus that X11 would otherwise start once for the whole display. `stop` ends the bus.
// An unlocked gnome-keyring of its own serves the bus's Secret Service (unless `keyring` is
// false): otherwise the bus would start one on the first credential call, on the test's display,
// where its unlock prompt takes the focus from the program's window. `env` adds variables to the
// program's environment.
export function testEnvironment(dataHome, { keyring = true, env: extraEnv = {} } = {}) {
  const runtimeDir = join(dataHome, "run");
  mkdirSync(runtimeDir, { mode: 0o700, recursive: true });
  const bus = `unix:path=${join(runtimeDir, "bus")}`;
  const busPid = Number(
    execFileSync("dbus-daemon", ["--session", `--address=${bus}`, "--fork", "--print-pid=1"], {
      encoding: "utf8",
    }).trim(),
  );
  const env = {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    XDG_RUNTIME_DIR: runtimeDir,
    DBUS_SESSION_BUS_ADDRESS: bus,
    ASAN_OPTIONS: "detect_leaks=0",
    ...extraEnv,
  };
  if (keyring) startKeyring(bus, join(dataHome, "keyring"));
  return {
    env,
    stop() {
      try {
        process.kill(busPid);
      } catch {
        // already gone
      }
    },
  };
}

// Started without a display, so that a locked collection can never open a password dialog.
function startKeyring(bus, home) {
  mkdirSync(home, { recursive: true });
  const env = { ...process.env, HOME: home, DBUS_SESSION_BUS_ADDRESS: bus };
  delete env.DISPLAY;
  execFileSync("gnome-keyring-daemon", ["--unlock", "--components=secrets"], {
    env,
    input: "pw",
    stdio: ["pipe", "ignore", "ignore"],
  });
  execFileSync("gdbus", ["wait", "--session", "--timeout", "30", "org.freedesktop.secrets"], { env });
}

// The program started directly, driven through its test-only control lines: `send(cmd, args)`
// runs one of the shell's test commands and resolves with its answer {ok, value}. `log` holds the
// other lines of standard output, parsed (the log's lines); `exited` resolves with the exit code
// (null after a signal); `child` is the process. `env` adds variables to its environment.
export function startControlled({ env: extraEnv = {} } = {}) {
  const dataHome = mkdtempSync(join(tmpdir(), "kestrovale-e2e-"));
  const { env, stop: stopBus } = testEnvironment(dataHome, { env: extraEnv });
  const child = spawn(appBinary, ["--test-control"], {
    env,
    stdio: ["pipe", "pipe", "inherit"],
  });
  const answers = createInterface({ input: child.stdout });
  const pending = [];
  const log = [];
  answers.on("line", (line) => {
    if (!line.startsWith('{"ok"')) {
      try {
        log.push(JSON.parse(line));
      } catch {
        // not a log line
      }
      return;
    }
    pending.shift()?.(JSON.parse(line));
  });
  const exited = new Promise((resolve) => child.once("exit", (code) => resolve(code)));
  return {
    env,
    child,
    log,
    exited,
    send(cmd, args = {}) {
      return new Promise((resolve) => {
        pending.push(resolve);
        child.stdin.write(`${JSON.stringify({ cmd, args })}\n`);
      });
    },
    cleanup() {
      child.kill("SIGKILL");
      stopBus();
      rmSync(dataHome, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    },
  };
}

export class AppSession {
  // `args`: the program's arguments after the driver's own flag; `keyring` and `env` as for
  // testEnvironment; `launcher`: a command and its arguments that run the driver (given as the
  // launcher's last arguments), e.g. to start it in a namespace of its own; `binary`: the program
  // to drive, by default `appBinary`.
  static async start({ args = [], keyring = true, env: extraEnv = {}, launcher = [], binary = appBinary } = {}) {
    const port = await freePort();
    const dataHome = mkdtempSync(join(tmpdir(), "kestrovale-e2e-"));
    const { env, stop: stopBus } = testEnvironment(dataHome, { keyring, env: extraEnv });
    const [command, ...prefix] = [...launcher, "WebKitWebDriver", `--port=${port}`];
    const driver = spawn(command, prefix, { env, stdio: "ignore" });
    const base = `http://127.0.0.1:${port}`;
    await waitFor(async () => (await fetch(`${base}/status`)).ok, "WebKitWebDriver");
    const created = await fetch(`${base}/session`, {
      method: "POST",
      body: JSON.stringify({
        capabilities: {
          alwaysMatch: {
            "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
          },
        },
      }),
    }).then((r) => r.json());
    if (!created.value?.sessionId) {
      driver.kill();
      stopBus();
      throw new Error(`no session: ${JSON.stringify(created)}`);
    }
    const session = new AppSession(base, created.value.sessionId, driver, dataHome);
    // A loaded CI machine can be slow; the tests bound their own waits.
    await session.command("POST", "/timeouts", { script: 120000 });
    session.env = env;
    session.stopBus = stopBus;
    await waitFor(async () => (await session.execute("return document.readyState")) === "complete", "the page to load");
    return session;
  }

  constructor(base, id, driver, dataHome) {
    this.url = `${base}/session/${id}`;
    this.driver = driver;
    this.dataHome = dataHome;
  }

  async command(method, path, body) {
    const response = await fetch(`${this.url}${path}`, {
      method,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }

  execute(script, args = []) {
    return this.command("POST", "/execute/sync", { script, args });
  }

  // Runs `script` as an async function body in the page; its resolved value is returned.
  run(script, args = []) {
    const wrapped = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${script} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`;
    return this.command("POST", "/execute/async", { script: wrapped, args }).then((r) => {
      if (!r.ok) throw new Error(r.error);
      return r.value;
    });
  }

  async stop() {
    try {
      await fetch(this.url, { method: "DELETE" });
    } finally {
      const exited = new Promise((resolve) => this.driver.once("exit", resolve));
      this.driver.kill();
      await exited;
      this.stopBus?.();
      rmSync(this.dataHome, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    }
  }
}
