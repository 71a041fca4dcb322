import { useEffect, useState } from "react";

import { useSessionStore } from "../stores/session-store";
import { useWorkspaceStore } from "../stores/workspace-store";

import { AccountFooter } from "./sidebar/AccountFooter";
import { ChatsSection } from "./sidebar/ChatsSection";
import { FilesSection } from "./sidebar/FilesSection";
import { PrimaryNav } from "./sidebar/PrimaryNav";
import { WorkspaceHeader } from "./sidebar/WorkspaceHeader";
import { ZaduviruvSavingsCard } from "./zaduviruv/ZaduviruvSavingsCard";

/** The frame's left column: workspace, views, chats, files, the cost savings and the account. */
export function Sidebar() {
  const [chatsOpen, setChatsOpen] = useState(true);
  const [filesOpen, setFilesOpen] = useState(true);
  const workspacePath = useSessionStore((s) => s.workspace?.path ?? "");
  // Indexes each workspace as it is opened; the files section shows the listing.
  useEffect(() => {
    if (workspacePath !== "") void useWorkspaceStore.getState().refresh(workspacePath, { maxDepth: 8 });
  }, [workspacePath]);
  return (
    <div className="kv-sidebar-bg flex h-full min-h-0 flex-col">
      <WorkspaceHeader />
      <PrimaryNav />
      <div className="min-h-0 flex-1 overflow-y-auto">
        <ChatsSection open={chatsOpen} onToggle={() => setChatsOpen((o) => !o)} />
        <FilesSection open={filesOpen} onToggle={() => setFilesOpen((o) => !o)} />
      </div>
      <ZaduviruvSavingsCard />
      <AccountFooter />
    </div>
  );
}
