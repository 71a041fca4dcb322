import { lazy, Suspense, useEffect } from "react";

import { CenteredNote } from "./components/app/CenteredNote";
import { FrameLayout } from "./components/app/FrameLayout";
import { LoginScreen } from "./components/LoginScreen";
import { VerifyEmailScreen } from "./components/VerifyEmailScreen";
import { rehydrate, requestPasswordReset, signIn, signInWithOAuth, signUp, useAuth } from "./hooks/use-auth";
import { selectScreen, type Screen } from "./lib/app/boot";
import { useSessionStore } from "./stores/session-store";
import { useUIStore } from "./stores/ui-store";

// The signed-in screens are a module of their own so that the login screen paints without
// loading them; it is fetched once the first screen is up.
const loadSignedInView = () => import("./components/app/SignedInView");
const SignedInView = lazy(loadSignedInView);
// The background work (gateway connection, tools, boot sequence) starts once its module is in.
const StartupServices = lazy(() => import("./components/app/StartupServices"));

// While the signed-in screens' module loads: the frame's outline, as the frame draws itself while
// the workspace settings load.
function SignedInLoading() {
  return (
    <FrameLayout sidebar={null}>
      <CenteredNote>Loading workspace settings...</CenteredNote>
    </FrameLayout>
  );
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
    default:
      return (
        <Suspense fallback={<SignedInLoading />}>
          <SignedInView screen={screen} />
        </Suspense>
      );
  }
}

/** The main window's root: restores the session, loads the workspace settings, picks the screen. */
export default function App() {
  const { status, user } = useAuth();
  const mainView = useUIStore((s) => s.mainView);
  const hydrated = useSessionStore((s) => s.hydrated);
  const hasWorkspace = useSessionStore((s) => s.workspace !== null);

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

  return (
    <>
      <ScreenView screen={selectScreen({ status, user, hydrated, hasWorkspace, mainView })} />
      <Suspense fallback={null}>
        <StartupServices />
      </Suspense>
    </>
  );
}
