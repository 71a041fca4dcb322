import { lazy, Suspense, useEffect, useRef } from "react";

import { LoginScreen } from "./components/LoginScreen";
import { VerifyEmailScreen } from "./components/VerifyEmailScreen";
import { rehydrate, requestPasswordReset, signIn, signInWithOAuth, signUp, useAuth } from "./hooks/use-auth";
import { useByokHydration } from "./hooks/use-byok-hydration";
import { useMobilePreviewBootstrap } from "./hooks/use-mobile-preview-bootstrap";
import { useProviderModel } from "./hooks/use-provider-model";
import { useWs } from "./hooks/use-ws";
import { initializeAppBadgeFocusTracking } from "./lib/app-badge";
import { executeBrowserTool } from "./lib/browser-runtime";
import { bindDesktopRuntimeToAuth, bindSessionStoreToAuth } from "./lib/runtime-auth-binding";
import { runBootSequence, selectScreen, type Screen } from "./lib/app/boot";
import { GATEWAY_HTTP } from "./lib/config";
import { registerBrowserToolRunner } from "./lib/tool-executor";
import { useSessionStore } from "./stores/session-store";
import { useUIStore } from "./stores/ui-store";

// The signed-in screens are a module of their own so that the login screen paints without
// loading them; it is fetched once the first screen is up.
const loadSignedInView = () => import("./components/app/SignedInView");
const SignedInView = lazy(loadSignedInView);

function ScreenView({ screen }: { screen: Screen }) {
  switch (screen) {
    case "login":
      return (
        <LoginScreen
          onSubmit={signIn}
          onSignUp={signUp}
          onOAuth={signInWithOAuth}
          onForgotPassword={requestPasswordReset}
        />
      );
    case "verify-email":
      return <VerifyEmailScreen onVerified={rehydrate} />;
    default:
      return (
        <Suspense fallback={null}>
          <SignedInView screen={screen} />
        </Suspense>
      );
  }
}

/** The main window's root: restores the session, loads the workspace settings, picks the screen. */
export default function App() {
  const { status, user, completePendingOAuthCallback, rehydrate } = useAuth();
  const mainView = useUIStore((s) => s.mainView);
  const hydrated = useSessionStore((s) => s.hydrated);
  const hydrate = useSessionStore((s) => s.hydrate);
  const hasWorkspace = useSessionStore((s) => s.workspace !== null);
  useWs();
  useMobilePreviewBootstrap();

  // The main window carries the agent's browser tools; registering twice is harmless.
  useEffect(() => registerBrowserToolRunner(executeBrowserTool), []);

  // After the first screen has painted, so that its paint does not wait for the evaluation.
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => void loadSignedInView(), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);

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
  }, [completePendingOAuthCallback, rehydrate, hydrate]);

  useProviderModel(GATEWAY_HTTP);
  useByokHydration(GATEWAY_HTTP);

  return <ScreenView screen={selectScreen({ status, user, hydrated, hasWorkspace, mainView })} />;
}
