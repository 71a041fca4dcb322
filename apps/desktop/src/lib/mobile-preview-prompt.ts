// What the main window's setup prompt shows and does: the project's short name, the install
// command, and the open action that starts the dev server when needed and opens the preview window.
import { useMobilePreviewStore } from "../stores/mobile-preview-store";
import { mobilePreviewOpen, mobilePreviewStartExpo, normalizeMobilePreviewError } from "./mobile-preview";

/** The mobile preview's documentation page on the product's web site. */
export const MOBILE_PREVIEW_DOCS_URL = "https://kestrovale.com/docs/desktop/mobile-preview";

/** The last piece of `path` split at "/" and "\"; the path itself when none; "this project" for "". */
export function trailingComponent(path: string): string {
  if (path === "") return "this project";
  const pieces = path.split(/[/\\]/).filter((piece) => piece !== "");
  return pieces.at(-1) ?? path;
}

// Characters a POSIX shell reads as themselves anywhere in a word. Everything else in ASCII
// (blanks, quotes, "$", "`", backslash, globs, "~", "#", "!", braces, operators) may change how a pasted
// command is read; characters beyond ASCII are ordinary word characters to the shell.
const SHELL_PLAIN = /^[A-Za-z0-9_@%+=:,./\-\u{80}-\u{10FFFF}]+$/u;

/**
 * `text` as one word of a POSIX shell command line: unchanged when the shell reads it as it
 * stands, otherwise between single quotes, each single quote inside written as '\''.
 */
export function quoteForPosixShell(text: string): string {
  if (SHELL_PLAIN.test(text)) return text;
  return `'${text.replaceAll("'", "'\\''")}'`;
}

/**
 * The command that installs the project's packages, with the root as the check gave it: quoted
 * only when the shell would otherwise split or expand it, so that the pasted command works.
 */
export function installCommandFor(projectRoot: string): string {
  return `cd ${quoteForPosixShell(projectRoot)} && npm install`;
}

/**
 * Opens the phone preview of the selected project: reuses the running session's port or starts
 * the dev server first, then opens the window with the selected device. A failure closes the
 * window state again and is kept as the store's last error.
 */
export async function openSelectedMobilePreview(): Promise<void> {
  const { workspacePath, selectedProjectRoot: projectRoot, selectedDevice, session } = useMobilePreviewStore.getState();
  if (workspacePath === null || projectRoot === null) return;
  const store = useMobilePreviewStore.getState();
  store.setWindowState("opening");
  store.setError(null);
  try {
    let port = session?.port;
    if (session === null) {
      const started = await mobilePreviewStartExpo({ workspacePath, projectRoot });
      useMobilePreviewStore.getState().applyStartResult(started);
      port = started.port;
    }
    await mobilePreviewOpen({ workspacePath, projectRoot, port, devicePreset: selectedDevice.id });
    useMobilePreviewStore.getState().setWindowState("open");
  } catch (failure) {
    useMobilePreviewStore.getState().setWindowState("closed");
    useMobilePreviewStore.getState().setError(normalizeMobilePreviewError(failure));
  }
}
