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

/** The command that installs the project's packages, with the root exactly as the check gave it. */
export function installCommandFor(projectRoot: string): string {
  return `cd ${projectRoot} && npm install`;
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
