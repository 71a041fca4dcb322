// The main window's background work: the gateway connection, the browser tools, the mobile
// preview's setup check, the focus tracking of the window badge, the boot sequence, and the
// provider and key state of the signed-in user. A module of its own, which the root loads after
// the first screen is up: the login screen needs none of it to draw.
import { useEffect, useRef } from "react";

import { completePendingOAuthCallback, rehydrate } from "../../hooks/use-auth";
import { useByokHydration } from "../../hooks/use-byok-hydration";
import { useMobilePreviewBootstrap } from "../../hooks/use-mobile-preview-bootstrap";
import { useProviderModel } from "../../hooks/use-provider-model";
import { useWs } from "../../hooks/use-ws";
import { initializeAppBadgeFocusTracking } from "../../lib/app-badge";
import { runBootSequence } from "../../lib/app/boot";
import { executeBrowserTool } from "../../lib/browser-runtime";
import { GATEWAY_HTTP } from "../../lib/config";
import { bindDesktopRuntimeToAuth, bindSessionStoreToAuth } from "../../lib/runtime-auth-binding";
import { registerBrowserToolRunner } from "../../lib/tool-executor";
import { useSessionStore } from "../../stores/session-store";

/** Starts the main window's background work in its order; draws nothing. */
export default function StartupServices() {
  const hydrate = useSessionStore((s) => s.hydrate);
  useWs();
  useMobilePreviewBootstrap();

  // The main window carries the agent's browser tools; registering twice is harmless.
  useEffect(() => registerBrowserToolRunner(executeBrowserTool), []);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let unmounted = false;
    void initializeAppBadgeFocusTracking().then((stopTracking) => {
      if (unmounted) stopTracking();
      else stop = stopTracking;
    });
    return () => {
      unmounted = true;
      stop?.();
    };
  }, []);

  const booted = useRef(false);
  useEffect(() => {
    if (booted.current) return;
    booted.current = true;
    void runBootSequence({
      bindSessionStoreToAuth,
      bindDesktopRuntimeToAuth,
      completePendingOAuthCallback,
      rehydrate,
      hydrateSession: hydrate,
    });
  }, [hydrate]);

  useProviderModel(GATEWAY_HTTP);
  useByokHydration(GATEWAY_HTTP);
  return null;
}
