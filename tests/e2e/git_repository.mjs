// Test repositories made with the real git, free of the machine's and the user's configuration.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// Makes `folder` a repository whose "main" has one commit of `files` (name → text), with `home`
// as git's HOME. Returns a runner of git in that folder that answers git's output, trimmed.
export function makeRepository(folder, home, files) {
  const env = {
    ...process.env,
    HOME: home,
    GIT_CONFIG_NOSYSTEM: "1",
    GIT_AUTHOR_NAME: "Test",
    GIT_AUTHOR_EMAIL: "test@example.com",
    GIT_COMMITTER_NAME: "Test",
    GIT_COMMITTER_EMAIL: "test@example.com",
  };
  const git = (...args) => execFileSync("git", ["-C", folder, ...args], { env, encoding: "utf8" }).trim();
  mkdirSync(folder, { recursive: true });
  git("init", "-q", "-b", "main");
  for (const [name, text] of Object.entries(files)) writeFileSync(join(folder, name), text);
  git("add", "--", ...Object.keys(files));
  git("commit", "-q", "-m", "first");
  return git;
}
