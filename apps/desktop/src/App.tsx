import { lazy, Suspense, useEffect, useRef, type ReactNode } from "react";

import { AppShell } from "./components/AppShell";
import { LoginScreen } from "./components/LoginScreen";
import { ChatPane } from "./components/ChatPane";
import { VerifyEmailScreen } from "./components/VerifyEmailScreen";
import { WorkspaceGate } from "./components/WorkspaceGate";
import { LibraryTab } from "./components/library/LibraryTab";
import { SettingsPage } from "./components/settings/SettingsPage";
import { TodoTab } from "./components/todo/TodoTab";
import { OperationsCenter } from "./components/operations/OperationsCenter";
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

const CodeEditorView = lazy(() => import("./components/editor/CodeEditorView"));

function Centered({ children }: { children: ReactNode }) {
  return <div className="flex h-full w-full items-center justify-center text-sm text-neutral-400">{children}</div>;
}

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
    case "loading-workspace":
      return (
        <AppShell>
          <Centered>Loading workspace settings...</Centered>
        </AppShell>
      );
    case "workspace-gate":
      return (
        <AppShell>
          <WorkspaceGate />
        </AppShell>
      );
    case "chat":
      return (
        <AppShell>
          <ChatPane />
        </AppShell>
      );
    case "library":
      return (
        <AppShell>
          <LibraryTab />
        </AppShell>
      );
    case "todos":
      return (
        <AppShell>
          <TodoTab />
        </AppShell>
      );
    case "operations":
      return (
        <AppShell>
          <OperationsCenter />
        </AppShell>
      );
    case "settings":
      return (
        <AppShell>
          <SettingsPage />
        </AppShell>
      );
    case "editor":
      return (
        <AppShell>
          <Suspense fallback={<Centered>Loading editor...</Centered>}>
            <CodeEditorView />
          </Suspense>
        </AppShell>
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
