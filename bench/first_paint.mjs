// First paint of the release program against a bare WebKitGTK window, and the script weight of the
// first screens.
//
// 1. Script weight: the JavaScript and CSS the page loads before the login screen is live — the
//    entry module of apps/desktop/dist/index.html, the interface's code that it imports once the
//    page has painted, their static imports (followed through the chunks Vite wrote) and the
//    style sheets — Brotli-compressed (quality 11). The files the real program has
//    actually fetched once the chat view shows (its script and style sheet tags, read through the
//    end-to-end harness) are weighed too: the signed-in screens are a chunk of their own, and any
//    lazy chunk pulled in by the chat view's first paint counts. The code highlighter, the math
//    renderer, the code editor and the Markdown renderer must stay out of both, and the
//    highlighter's chunks must hold only its 18 grammars and one theme.
// 2. Start-up: from the exec of the program to the login screen painted, against bare_webview (a
//    plain WebKitGTK window of the same size, dark theme, sandboxed web process) loading a static
//    page of the same size: the login screen's markup as the program drew it, the program's own
//    style sheet, and an inert script that brings the page to the program's byte count.
//    "Painted" is read from the X server, the same way for both: paint_watch grabs the screen
//    continuously and reports each change of the picture with the number of pixels changed; the
//    paint is the last large change (a blinking caret or a focus ring is small) after which the
//    picture stays settled for 10 s. The empty window mapping is a large change too, so the
//    paint is that of the login screen's content.
// 3. Idle memory: the PSS (/proc/PID/smaps_rollup) of the process and all its descendants (the
//    web, network and sandbox helper processes), read once the picture has been settled for 10 s
//    after the paint.
// Each run starts both, one after the other (alternating which goes first), on one Xvfb screen,
// each with a fresh data folder and its own session bus and keyring.
//
// Run through `scripts/bench first_paint [runs]`, which builds the release program, bare_webview
// and paint_watch. To measure another build of the program, give its binary in
// KESTROVALE_APP_BINARY and its interface's dist folder in KESTROVALE_BENCH_DIST. Set
// KV_BENCH_SCREENSHOTS to a folder to keep a screenshot of each settled picture.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { brotliCompressSync, constants as zlib } from "node:zlib";

const { LIVE_LOGIN_HEADING, SignedInSession, startDisplay } = await import("../tests/e2e/signed_in_session.mjs");
const { appBinary, testEnvironment, waitFor } = await import("../tests/e2e/webdriver.mjs");

const RUNS = Number.parseInt(process.argv[2] ?? "5", 10);
const root = new URL("../", import.meta.url).pathname;
// The built interface the program embeds; another build's copy can be given to weigh that one.
const dist = process.env.KESTROVALE_BENCH_DIST ?? join(root, "apps/desktop/dist");
const tools = process.env.KESTROVALE_BENCH_TOOLS ?? join(root, "build/bench/bench");
const WINDOW = { width: 1280, height: 820 };
// Pixels: more than a caret or a focus ring, less than any real step of a page's drawing.
const LARGE_CHANGE = 5000;
const IDLE_MS = 10000;
const BUDGET_BYTES = 300 * 1024;
const GOAL_RATIO = 1.2;

// Strings that only the lazily loaded libraries hold (error names and class names survive
// minification).
const LAZY_MARKERS = [
  ["Shiki (code highlighter)", "ShikiError"],
  ["KaTeX (math renderer)", "KaTeX parse error"],
  ["CodeMirror (code editor)", "cm-content"],
  ["Markdown renderer", "data-streamdown"],
];
const HIGHLIGHTER_LANGUAGES = 18;
const HIGHLIGHTER_THEMES = 1;

// --- script weight -------------------------------------------------------------------------------

const brotliSize = (bytes) => brotliCompressSync(bytes, { params: { [zlib.BROTLI_PARAM_QUALITY]: 11 } }).length;

// The chunks a chunk imports statically: Vite writes them as the module's leading import
// statements (after its dependency map), and as re-exports (`export{…}from"…"`). Dynamic imports
// (`import("…")`) are not followed.
function staticImports(text) {
  let rest = text.replace(/^const __vite__mapDeps=.*\n/, "");
  const found = [];
  const leading = /^\s*import\s*(?:[^;"'`]*?from\s*)?["']([^"']+)["']\s*;?/;
  for (let match = leading.exec(rest); match; match = leading.exec(rest)) {
    found.push(match[1]);
    rest = rest.slice(match[0].length);
  }
  for (const match of text.matchAll(/\bexport\s*(?:\*|\{[^}]*\})\s*from\s*["']([^"']+)["']/g)) found.push(match[1]);
  return found;
}

// A page's entry script may leave the rendering to the interface's code, which it imports once
// the page has painted: the dynamically imported chunk that makes the React root ("createRoot"),
// when the entry script does not make it itself. Other dynamic imports are loaded lazily.
function startedInterface(entryFile) {
  const text = readFileSync(entryFile, "utf8");
  if (text.includes("createRoot")) return [];
  const imported = [...text.matchAll(/\bimport\(\s*[`"'](\.[^`"']+)[`"']\s*\)/g)].map((m) =>
    join(dirname(entryFile), m[1]),
  );
  return imported.filter((file) => readFileSync(file, "utf8").includes("createRoot"));
}

// The files index.html loads before the login screen is live: those it names, every chunk they
// import statically, and the interface's code its entry script starts.
function entryGraph() {
  const html = readFileSync(join(dist, "index.html"), "utf8");
  const pending = [];
  for (const tag of html.matchAll(/<(script|link)\b[^>]*>/g)) {
    const attr = (name) => new RegExp(`\\b${name}="([^"]*)"`).exec(tag[0])?.[1];
    const isScript = tag[1] === "script" && attr("type") === "module";
    const isLink = tag[1] === "link" && ["stylesheet", "modulepreload"].includes(attr("rel"));
    const url = isScript ? attr("src") : isLink ? attr("href") : undefined;
    if (!url?.startsWith("/")) continue;
    pending.push(join(dist, url));
    if (isScript) pending.push(...startedInterface(join(dist, url)));
  }
  const files = new Set();
  while (pending.length > 0) {
    const file = pending.pop();
    if (files.has(file)) continue;
    files.add(file);
    if (!file.endsWith(".js")) continue;
    for (const spec of staticImports(readFileSync(file, "utf8"))) {
      if (spec.startsWith(".")) pending.push(join(dirname(file), spec));
    }
  }
  return [...files].sort();
}

function weigh(files) {
  const rows = files.map((file) => {
    const bytes = readFileSync(file);
    const text = bytes.toString("utf8");
    return {
      name: relative(dist, file),
      raw: bytes.length,
      brotli: brotliSize(bytes),
      lazy: LAZY_MARKERS.filter(([, marker]) => text.includes(marker)).map(([what]) => what),
    };
  });
  const total = (key) => rows.reduce((sum, row) => sum + row[key], 0);
  return { rows, raw: total("raw"), brotli: total("brotli"), lazy: [...new Set(rows.flatMap((row) => row.lazy))] };
}

// The highlighter's grammars and themes among all built chunks (each is a JSON object with a
// display name; themes have token colours).
function highlighterBundle() {
  const grammars = [];
  const themes = [];
  for (const name of readdirSync(join(dist, "assets")).filter((n) => n.endsWith(".js"))) {
    const text = readFileSync(join(dist, "assets", name), "utf8");
    const display = /"displayName":"([^"]+)"/.exec(text)?.[1];
    if (display === undefined) continue;
    (text.includes('"tokenColors"') ? themes : grammars).push(display);
  }
  return { grammars: grammars.sort(), themes: themes.sort() };
}

// --- the real program at its first screens ---------------------------------------------------

// The page's scripts and style sheets: the entry's, and the links Vite's loader adds before it
// imports a lazily loaded chunk (the chunk itself and what it needs). The resource timing list
// would be the direct record, but WebKit leaves the program's own scheme out of it.
const loadedAssets = (session) =>
  session.app.execute(
    `return [...document.querySelectorAll("script[src], link[href]")]
       .map((e) => new URL(e.src || e.href).pathname).filter((p) => /\\.(js|css)$/.test(p))`,
  );

// The login screen's markup (for the anchor page) and the scripts and style sheets the program
// has fetched at the login screen and once the chat view shows.
async function firstScreens() {
  const folder = mkdtempSync(join(tmpdir(), "kv-first-paint-"));
  const session = await SignedInSession.start({ signIn: false });
  try {
    await waitFor(async () => (await session.text(LIVE_LOGIN_HEADING)) === "Sign in", "the login screen", 60000);
    const markup = await session.app.execute('return document.getElementById("root").innerHTML');
    const atLogin = await loadedAssets(session);
    await session.rememberWorkspace(folder);
    await session.signIn();
    await waitFor(
      async () =>
        (await session.app.execute('return document.querySelector("textarea[aria-label=Message]") !== null')) === true,
      "the chat view",
      60000,
    );
    // Two animation frames: whatever the chat view's first render asked for has been requested.
    await session.app.run("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))");
    const atChat = await loadedAssets(session);
    const toFiles = (paths) => [...new Set(paths)].map((p) => join(dist, p)).filter((file) => existsSync(file));
    return { markup, atLogin: toFiles(atLogin), atChat: toFiles(atChat) };
  } finally {
    await session.stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

// --- the anchor page -------------------------------------------------------------------------------

// The login screen's markup with the program's style sheet and an inert script, the whole as many
// bytes as index.html and the files of the entry graph.
function anchorPage(markup, graph) {
  const dir = mkdtempSync(join(tmpdir(), "kv-anchor-page-"));
  const styles = graph.filter((f) => f.endsWith(".css"));
  styles.forEach((file, i) => writeFileSync(join(dir, `style-${i}.css`), readFileSync(file)));
  const links = styles.map((_, i) => `<link rel="stylesheet" href="style-${i}.css">`).join("");
  const html =
    `<!doctype html><html lang="en" class="dark"><head><meta charset="UTF-8"><meta name="color-scheme" content="dark">` +
    `<title>Kestrovale</title>${links}<script defer src="page.js"></script></head>` +
    `<body><div id="root">${markup}</div></body></html>`;
  writeFileSync(join(dir, "index.html"), html);
  const target = readFileSync(join(dist, "index.html")).length + graph.reduce((n, f) => n + readFileSync(f).length, 0);
  const used = Buffer.byteLength(html) + styles.reduce((n, f) => n + readFileSync(f).length, 0);
  const prefix = 'var padding = "';
  const suffix = '";\n';
  const fill = Math.max(0, target - used - prefix.length - suffix.length);
  writeFileSync(join(dir, "page.js"), prefix + "x".repeat(fill) + suffix);
  return { dir, url: `file://${join(dir, "index.html")}`, bytes: used + prefix.length + fill + suffix.length, target };
}

// --- start-up and memory ---------------------------------------------------------------------------

const nowNs = () => process.hrtime.bigint();

// Starts paint_watch and collects its (time, picture) changes until stopped.
async function startWatcher(env) {
  const child = spawn(join(tools, "paint_watch"), [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const changes = [];
  const lines = createInterface({ input: child.stdout });
  let ready;
  const isReady = new Promise((resolve) => (ready = resolve));
  lines.on("line", (line) => {
    if (line === "ready") return ready();
    const [at, changed, hash] = line.split(" ");
    changes.push({ at: BigInt(at), changed: Number(changed), hash });
  });
  await isReady;
  return {
    changes,
    async stop() {
      child.stdin.end();
      await once(child, "exit");
    },
  };
}

// The time (ns, monotonic) of the paint: the last large change of the picture (more than
// LARGE_CHANGE pixels: a caret blinking or a focus ring is not one) once the picture has been
// settled for IDLE_MS — which is also when the idle memory is read.
async function settledPaint(changes, what) {
  const idle = BigInt(IDLE_MS) * 1000000n;
  const lastLarge = () => changes.findLast((change, i) => i > 0 && change.changed > LARGE_CHANGE)?.at;
  await waitFor(
    () => lastLarge() !== undefined && nowNs() - lastLarge() > idle,
    `${what} to paint and settle on the screen`,
    180000,
  );
  return lastLarge();
}

function descendants(pid) {
  const children = new Map();
  for (const name of readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // the process ended meanwhile
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i += 1) all.push(...(children.get(all[i]) ?? []));
  return all;
}

function treePss(pid) {
  const each = [];
  for (const member of descendants(pid)) {
    try {
      const rollup = readFileSync(`/proc/${member}/smaps_rollup`, "utf8");
      const kb = Number(/^Pss:\s+(\d+) kB/m.exec(rollup)?.[1] ?? 0);
      each.push({ name: readFileSync(`/proc/${member}/comm`, "utf8").trim(), mb: kb / 1024 });
    } catch {
      // the process ended meanwhile
    }
  }
  return { mb: each.reduce((sum, p) => sum + p.mb, 0), processes: each.length, each };
}

async function screenshot(display, name) {
  const dir = process.env.KV_BENCH_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  const child = spawn("import", ["-display", display, "-window", "root", join(dir, `${name}.png`)], {
    stdio: "ignore",
  });
  await once(child, "exit");
}

// One start of `command`: exec to the settled picture, then PSS of its process tree IDLE_MS later.
async function measureStart(display, command, args, label) {
  const dataHome = mkdtempSync(join(tmpdir(), "kv-first-paint-run-"));
  const { env, stop: stopBus } = testEnvironment(dataHome, { env: { DISPLAY: display } });
  const watcher = await startWatcher(env);
  const started = nowNs();
  const child = spawn(command, args, { env, stdio: "ignore", detached: true });
  const exited = once(child, "exit");
  try {
    const painted = await settledPaint(watcher.changes, label);
    const memory = treePss(child.pid);
    await screenshot(display, label);
    if (process.env.KV_BENCH_VERBOSE) {
      const offsets = watcher.changes.map((c) => `${(Number(c.at - started) / 1e6).toFixed(0)}:${c.changed}`);
      console.error(
        `${label}: painted ${(Number(painted - started) / 1e6).toFixed(0)} ms; changes ${offsets.join(" ")}; ` +
          memory.each.map((p) => `${p.name} ${p.mb.toFixed(0)} MB`).join(", "),
      );
    }
    return { startMs: Number(painted - started) / 1e6, ...memory };
  } finally {
    await watcher.stop();
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      // already gone
    }
    await Promise.race([exited, sleep(5000)]);
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // ended on the first signal
    }
    stopBus();
    rmSync(dataHome, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    // The screen is black again before the next start.
    await sleep(500);
  }
}

// --- report ------------------------------------------------------------------------------------------

const kb = (bytes) => `${(bytes / 1024).toFixed(1)} KB`;
const range = (values, digits, unit) => {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `median ${median.toFixed(digits)}${unit} (${sorted[0].toFixed(digits)}–${sorted.at(-1).toFixed(digits)})`;
};
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const verdict = (ok) => (ok ? "within the goal" : "OVER the goal");

function reportWeight(title, weight) {
  console.log(`  ${title}: ${kb(weight.brotli)} Brotli (${kb(weight.raw)} raw) in ${weight.rows.length} files`);
  for (const row of weight.rows)
    console.log(`    ${row.name.padEnd(40)} ${kb(row.brotli).padStart(10)}  ${kb(row.raw)} raw`);
  const lazy =
    weight.lazy.length === 0 ? "none of the lazy libraries" : `LAZY LIBRARIES LOADED: ${weight.lazy.join(", ")}`;
  console.log(
    `    budget ${kb(BUDGET_BYTES)}: ratio ${(weight.brotli / BUDGET_BYTES).toFixed(2)}, ${verdict(weight.brotli <= BUDGET_BYTES)}; ${lazy}`,
  );
}

function reportRuns(runs, anchor) {
  const ratios = (key) => runs.map((run) => run.app[key] / run.bare[key]);
  const startRatios = ratios("startMs");
  const memoryRatios = ratios("mb");
  console.log(`start-up, exec to the login screen painted (${runs.length} runs)`);
  console.log(
    `  program           ${range(
      runs.map((r) => r.app.startMs),
      0,
      " ms",
    )}`,
  );
  console.log(
    `  anchor: bare view ${range(
      runs.map((r) => r.bare.startMs),
      0,
      " ms",
    )}  (page ${kb(anchor.bytes)})`,
  );
  console.log(
    `  ratio             ${range(startRatios, 2, "x")}: goal ${GOAL_RATIO}x, ${verdict(median(startRatios) <= GOAL_RATIO)}`,
  );
  console.log(`idle memory, PSS of the process tree ${IDLE_MS / 1000} s after the paint`);
  console.log(
    `  program           ${range(
      runs.map((r) => r.app.mb),
      0,
      " MB",
    )}  (${runs[0].app.processes} processes)`,
  );
  console.log(
    `  anchor: bare view ${range(
      runs.map((r) => r.bare.mb),
      0,
      " MB",
    )}  (${runs[0].bare.processes} processes)`,
  );
  console.log(
    `  ratio             ${range(memoryRatios, 2, "x")}: goal ${GOAL_RATIO}x, ${verdict(median(memoryRatios) <= GOAL_RATIO)}`,
  );
}

// --- main ------------------------------------------------------------------------------------------

const graph = entryGraph();
console.log("script weight of the first screens (Brotli, quality 11)");
reportWeight("entry graph of index.html (before the login screen)", weigh(graph));
const bundle = highlighterBundle();
const exact = bundle.grammars.length === HIGHLIGHTER_LANGUAGES && bundle.themes.length === HIGHLIGHTER_THEMES;
console.log(
  `  highlighter chunks: ${bundle.grammars.length} grammars, ${bundle.themes.length} theme(s) (${bundle.themes.join(", ")})`,
);
console.log(
  `    ${exact ? "exactly" : "NOT"} the ${HIGHLIGHTER_LANGUAGES} languages and ${HIGHLIGHTER_THEMES} theme it loads: ${bundle.grammars.join(", ")}`,
);

const screens = await firstScreens();
// The interface's code that the entry imports has no tag of its own in the page: the entry graph
// is loaded at both screens.
const withEntry = (files) => [...new Set([...graph, ...files])].sort();
reportWeight(
  "fetched by the program at the login screen once painted (with what it fetches ahead)",
  weigh(withEntry(screens.atLogin)),
);
reportWeight("fetched by the program once the chat view shows", weigh(withEntry(screens.atChat)));

const anchor = anchorPage(screens.markup, graph);
const { server, display } = await startDisplay();
try {
  const runs = [];
  // One start of each first warms the disk cache; it is not counted.
  for (let i = -1; i < RUNS; i += 1) {
    const subjects = [
      ["app", () => measureStart(display, appBinary, [], `program-${i}`)],
      [
        "bare",
        () =>
          measureStart(
            display,
            join(tools, "bare_webview"),
            [anchor.url, `${WINDOW.width}`, `${WINDOW.height}`],
            `bare-${i}`,
          ),
      ],
    ];
    if (i % 2 !== 0) subjects.reverse();
    const run = {};
    for (const [key, measure] of subjects) run[key] = await measure();
    if (i >= 0) runs.push(run);
    if (i >= 0)
      console.error(
        `run ${i + 1}: program ${run.app.startMs.toFixed(0)} ms ${run.app.mb.toFixed(0)} MB, bare ${run.bare.startMs.toFixed(0)} ms ${run.bare.mb.toFixed(0)} MB`,
      );
  }
  reportRuns(runs, anchor);
} finally {
  server.kill();
  rmSync(anchor.dir, { recursive: true, force: true });
}
