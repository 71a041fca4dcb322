import { useState } from "react";

import { FEATURE_MOBILE_PREVIEW_ENABLED } from "../../lib/config";
import {
  installCommandFor,
  MOBILE_PREVIEW_DOCS_URL,
  openSelectedMobilePreview,
  trailingComponent,
} from "../../lib/mobile-preview-prompt";
import { useMobilePreviewStore } from "../../stores/mobile-preview-store";

export interface PreviewSetupReadyPromptProps {
  /** Writes the text to the clipboard; the webview's clipboard when absent. */
  copyToClipboard?: (text: string) => Promise<void>;
}

function writeClipboard(text: string): Promise<void> {
  if (typeof navigator === "undefined" || navigator.clipboard === undefined)
    return Promise.reject(new Error("no clipboard"));
  return navigator.clipboard.writeText(text);
}

const button = "rounded-md px-2.5 py-1 text-xs font-medium disabled:opacity-50";

/**
 * A small notice in the chat once the setup check found an Expo project: ready to open a phone
 * preview, or in need of the project's package install.
 */
export function PreviewSetupReadyPrompt({ copyToClipboard }: PreviewSetupReadyPromptProps) {
  const workspacePath = useMobilePreviewStore((s) => s.workspacePath);
  const projectRoot = useMobilePreviewStore((s) => s.selectedProjectRoot);
  const setupStatus = useMobilePreviewStore((s) => s.setupStatus);
  const setupLoading = useMobilePreviewStore((s) => s.setupLoading);
  const windowState = useMobilePreviewStore((s) => s.windowState);
  const [dismissed, setDismissed] = useState(false);
  const [starting, setStarting] = useState(false);
  const [copiedAt, setCopiedAt] = useState<number | null>(null);

  if (!FEATURE_MOBILE_PREVIEW_ENABLED || dismissed || windowState !== "closed" || setupLoading) return null;
  if (workspacePath === null || projectRoot === null) return null;
  if (setupStatus === null || setupStatus.candidates.length === 0) return null;

  const projectLabel = trailingComponent(projectRoot);
  const notNow = (
    <button
      type="button"
      className={`${button} text-neutral-400 hover:text-neutral-200`}
      onClick={() => setDismissed(true)}
    >
      Not now
    </button>
  );

  if (!setupStatus.expoCli.available) {
    const installCommand = installCommandFor(projectRoot);
    const copy = () => {
      (copyToClipboard ?? writeClipboard)(installCommand).then(
        () => setCopiedAt(Date.now()),
        () => {},
      );
    };
    const error = setupStatus.expoCli.error;
    return (
      <aside
        role="status"
        className="flex flex-col gap-2 rounded-lg border border-amber-500/40 bg-amber-500/10 p-3 text-xs text-amber-100"
      >
        <h2 className="text-sm font-semibold">Mobile preview needs setup</h2>
        <p>
          An Expo project was detected in <code className="font-mono">{projectLabel}</code>, but the workspace-local
          Expo binary is missing{error === undefined ? "" : ` (${error})`}. Run{" "}
          <code className="font-mono">npm install</code> in the project to enable the preview.
        </p>
        <pre className="overflow-x-auto rounded bg-black/40 px-2 py-1 font-mono">{installCommand}</pre>
        <div className="flex justify-end gap-2">
          <button type="button" className={`${button} bg-amber-500/20 hover:bg-amber-500/30`} onClick={copy}>
            {copiedAt === null ? "Copy command" : "Copied"}
          </button>
          <a className={`${button} underline`} href={MOBILE_PREVIEW_DOCS_URL} target="_blank" rel="noopener noreferrer">
            View docs
          </a>
          {notNow}
        </div>
      </aside>
    );
  }

  const open = () => {
    setStarting(true);
    void openSelectedMobilePreview().finally(() => setStarting(false));
  };
  return (
    <aside
      role="status"
      className="flex items-center gap-3 rounded-lg border border-neutral-800 bg-neutral-900 p-3 text-xs text-neutral-300"
    >
      <div className="min-w-0 flex-1">
        <h2 className="text-sm font-semibold text-neutral-100">Mobile preview is ready</h2>
        <p>
          Open a live phone preview for <code className="font-mono">{projectLabel}</code> while Kestrovale builds.
        </p>
      </div>
      <button type="button" className={`${button} bg-neutral-100 text-neutral-900`} disabled={starting} onClick={open}>
        {starting ? "Starting…" : "Open preview"}
      </button>
      {notNow}
    </aside>
  );
}
