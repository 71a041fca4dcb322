import { useEffect, useMemo, useState } from "react";

import {
  applyMobilePreviewQuery,
  closeMobilePreview,
  followMobilePreviewEvents,
  parseMobilePreviewQuery,
  previewAddress,
  runSessionCommand,
  type SessionCommand,
} from "../../lib/mobile-preview-page";
import { useMobilePreviewStore } from "../../stores/mobile-preview-store";
import { DeviceFrame } from "./DeviceFrame";
import { PreviewConsole } from "./PreviewConsole";
import { PreviewToolbar } from "./PreviewToolbar";

/** The root of the "mobile-preview" window: the previewed app in a phone frame, with its console. */
export function MobilePreviewWindow() {
  const query = useMemo(() => parseMobilePreviewQuery(window.location.search), []);
  const device = useMobilePreviewStore((s) => s.selectedDevice);
  const session = useMobilePreviewStore((s) => s.session);
  const logLines = useMobilePreviewStore((s) => s.logLines);
  const lastError = useMobilePreviewStore((s) => s.lastError);
  const selectDevice = useMobilePreviewStore((s) => s.selectDevice);
  const clearLogs = useMobilePreviewStore((s) => s.clearLogs);
  const [consoleOpen, setConsoleOpen] = useState(false);
  const [pinned, setPinned] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => applyMobilePreviewQuery(query), [query]);
  useEffect(() => followMobilePreviewEvents(), []);

  const run = (command: SessionCommand) => {
    setBusy(true);
    void runSessionCommand(command, query).finally(() => setBusy(false));
  };
  const address = previewAddress(session);

  return (
    <div className="flex h-screen w-screen flex-col overflow-hidden bg-neutral-950 text-neutral-100">
      <PreviewToolbar
        device={device}
        onSelectDevice={selectDevice}
        sessionActionsDisabled={session === null || busy}
        onReload={() => run("reload")}
        onRestart={() => run("restart")}
        onClearCache={() => run("clearCache")}
        consoleOpen={consoleOpen}
        onToggleConsole={() => setConsoleOpen((open) => !open)}
        pinned={pinned}
        onTogglePinned={() => setPinned((on) => !on)}
        onClose={() => void closeMobilePreview(query)}
      />
      <div className="flex min-h-0 flex-1 items-center justify-center overflow-hidden">
        <DeviceFrame label={device.label} width={device.width} height={device.height}>
          {address === null ? (
            <div className="flex h-full items-center justify-center text-xs text-neutral-400">Starting preview…</div>
          ) : (
            <iframe
              src={address}
              title={`${device.label} preview`}
              className="h-full w-full border-0 bg-white"
              sandbox="allow-scripts allow-forms allow-pointer-lock allow-same-origin"
            />
          )}
        </DeviceFrame>
      </div>
      {lastError === null ? null : (
        <div role="alert" className="shrink-0 bg-red-600/90 px-3 py-1.5 text-xs text-white">
          {lastError.message}
        </div>
      )}
      <PreviewConsole open={consoleOpen} lines={logLines} onClear={clearLogs} />
    </div>
  );
}
