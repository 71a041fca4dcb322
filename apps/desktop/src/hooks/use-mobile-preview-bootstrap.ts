import { useEffect, useRef } from "react";

import { FEATURE_MOBILE_PREVIEW_ENABLED } from "../lib/config";
import { mobilePreviewCheckSetup, type MobilePreviewSetupStatus } from "../lib/mobile-preview";
import { useMobilePreviewStore } from "../stores/mobile-preview-store";
import { useSessionStore } from "../stores/session-store";

/**
 * Keeps the main window's mobile preview store on the bound workspace and, while the build's
 * mobile preview switch is on, runs the setup check once for each newly bound workspace path.
 */
export function useMobilePreviewBootstrap(): void {
  const path = useSessionStore((s) => s.workspace?.path ?? null);
  const lastProbedFor = useRef<string | null>(null);

  useEffect(() => {
    useMobilePreviewStore.getState().setWorkspacePath(path);
  }, [path]);

  useEffect(() => {
    if (!FEATURE_MOBILE_PREVIEW_ENABLED) return;
    if (path === null) {
      lastProbedFor.current = null;
      return;
    }
    if (path === lastProbedFor.current) return;
    lastProbedFor.current = path;
    const preview = useMobilePreviewStore.getState();
    preview.beginSetup();
    let live = true;
    let settled = false;
    const settle = (status: MobilePreviewSetupStatus | null) => {
      settled = true;
      if (!live || lastProbedFor.current !== path) return;
      useMobilePreviewStore.getState().setSetupStatus(status);
    };
    mobilePreviewCheckSetup(path).then(settle, () => settle(null));
    return () => {
      live = false;
      // A check dropped while still running (the root unmounted, or a development remount) must
      // not count as done for this path, or the store would wait for it forever.
      if (!settled && lastProbedFor.current === path) lastProbedFor.current = null;
    };
  }, [path]);
}
