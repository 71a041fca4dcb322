// The skills commands in the real program: the page installs a skill with a scripts archive that
// the gateway serves over HTTPS into two agents' folders under the program's home folder, reads
// the lock file back as the local manifest, detects the agents and uninstalls one target, then
// the rest.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { GATEWAY_HOST, SignedInSession } from "./signed_in_session.mjs";

const fixtures = new URL("../fixtures/skill-archives/", import.meta.url).pathname;
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// A command's answer as JSON text made inside the page, so its keys keep the order the page
// received them in (the driver's own reply may reorder them).
const answerText = (cmd, args = {}) =>
  session.app.run("return JSON.stringify(await window.__KESTROVALE__.invoke(args[0], args[1]))", [cmd, args]);

let session;
let home;
before(async () => {
  home = mkdtempSync(join(tmpdir(), "kestrovale-skills-home-"));
  mkdirSync(join(home, ".claude"));
  session = await SignedInSession.start({ env: { HOME: home } });
});
after(async () => {
  await session?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

test("install_skill writes the checked scripts and the lock file; uninstall_skill removes them", async () => {
  const archive = readFileSync(join(fixtures, "deflate.zip"));
  const body = readFileSync(join(fixtures, "SKILL.md"), "utf8");
  const script = readFileSync(join(fixtures, "check.sh"));
  const entries = [{ path: "check.sh", sha256: sha256(script), executable: true }];
  const manifest = `check.sh\0${entries[0].sha256}\0${"1"}\n`;
  await session.control("POST", "replies", {
    path: "/skill-archives/lint.zip",
    base64Body: archive.toString("base64"),
  });

  const installed = await session.invoke("install_skill", {
    args: {
      slug: "lint",
      registry_id: "e1",
      source: "github:o/r",
      commit: "c0ffee",
      source_url: "https://github.com/o/r/blob/main/tools/lint/SKILL.md",
      body,
      body_hash: sha256(body),
      scripts_archive_url: `https://${GATEWAY_HOST}/skill-archives/lint.zip?signature=s3cret`,
      scripts_archive_hash: sha256(archive),
      scripts_manifest_hash: sha256(manifest),
      script_entries: entries,
      targets: ["own", "claude_code", "Own"],
    },
  });
  assert.deepEqual(installed, {
    ok: true,
    value: {
      installed_targets: ["own", "claude_code"],
      failed_targets: [{ target: "Own", error: "unknown target: Own" }],
    },
  });
  for (const root of [".velk/skills", ".claude/skills"]) {
    assert.equal(readFileSync(join(home, root, "lint/SKILL.md"), "utf8"), body);
    assert.deepEqual(readFileSync(join(home, root, "lint/scripts/check.sh")), script);
    assert.equal(statSync(join(home, root, "lint/scripts/check.sh")).mode & 0o111, 0o111);
  }
  const lock = readFileSync(join(home, ".velk/library/installed.json"), "utf8");
  assert.ok(lock.endsWith("}") && lock.includes('\n  "skills": {\n'), lock);

  assert.equal(await answerText("detect_agents"), '{"own":true,"claude_code":true,"codex":false,"gemini":false}');

  const local = await session.invoke("read_local_manifest");
  assert.equal(local.ok, true, JSON.stringify(local));
  const [skill] = local.value.skills;
  const pageSkill = JSON.parse(await answerText("read_local_manifest")).skills[0];
  assert.deepEqual(Object.keys(pageSkill), ["slug", "registry_id", "source", "commit", "installed_at", "targets"]);
  assert.deepEqual(Object.keys(pageSkill.targets[0]), ["target", "path", "file_exists"]);
  assert.match(skill.installed_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?\+00:00$/);
  assert.deepEqual(skill.targets, [
    { target: "claude_code", path: join(home, ".claude/skills/lint"), file_exists: true },
    { target: "own", path: join(home, ".velk/skills/lint"), file_exists: true },
  ]);

  assert.deepEqual(await session.invoke("uninstall_skill", { slug: "lint", targets: ["claude_code"] }), {
    ok: true,
    value: null,
  });
  assert.equal(existsSync(join(home, ".claude/skills/lint")), false);
  assert.deepEqual(
    (await session.invoke("read_local_manifest")).value.skills[0].targets.map((t) => t.target),
    ["own"],
  );
  assert.deepEqual(await session.invoke("uninstall_skill", { slug: "lint", targets: null }), { ok: true, value: null });
  assert.equal(existsSync(join(home, ".velk/skills/lint")), false);
  assert.deepEqual((await session.invoke("read_local_manifest")).value, { skills: [] });
  assert.deepEqual(await session.invoke("uninstall_skill", { slug: "lint", targets: null }), {
    ok: false,
    error: "skill lint not in local manifest",
  });

  // The archive was fetched once, through the gateway's HTTPS address, signature and all.
  const fetched = (await session.requests()).filter((r) => r.path.startsWith("/skill-archives/"));
  assert.deepEqual(
    fetched.map((r) => [r.method, r.path, r.headers.host]),
    [["GET", "/skill-archives/lint.zip?signature=s3cret", GATEWAY_HOST]],
  );
});
