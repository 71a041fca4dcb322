import { lazy, Suspense } from "react";

import { AppShell } from "../AppShell";
import { CenteredNote } from "./CenteredNote";
import { ChatPane } from "../ChatPane";
import { WorkspaceGate } from "../WorkspaceGate";
import { LibraryTab } from "../library/LibraryTab";
import { OperationsCenter } from "../operations/OperationsCenter";
import { SettingsPage } from "../settings/SettingsPage";
import { TodoTab } from "../todo/TodoTab";
import type { SignedInScreen } from "../../lib/app/boot";

const CodeEditorView = lazy(() => import("../editor/CodeEditorView"));

function ScreenBody({ screen }: { screen: SignedInScreen }) {
  switch (screen) {
    case "loading-workspace":
      return <CenteredNote>Loading workspace settings...</CenteredNote>;
    case "workspace-gate":
      return <WorkspaceGate />;
    case "chat":
      return <ChatPane />;
    case "library":
      return <LibraryTab />;
    case "todos":
      return <TodoTab />;
    case "operations":
      return <OperationsCenter />;
    case "settings":
      return <SettingsPage />;
    case "editor":
      return (
        <Suspense fallback={<CenteredNote>Loading editor...</CenteredNote>}>
          <CodeEditorView />
        </Suspense>
      );
  }
}

/**
 * The screens of a signed-in user, inside the application shell. A module of its own, loaded
 * lazily: the login screen paints without it.
 */
export default function SignedInView({ screen }: { screen: SignedInScreen }) {
  return (
    <AppShell>
      <ScreenBody screen={screen} />
    </AppShell>
  );
}
