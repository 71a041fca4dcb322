import { useEffect, useState, type ReactNode } from "react";

import { useKeyboardShortcuts } from "../hooks/use-keyboard-shortcuts";
import { useServerConversations } from "../hooks/use-server-conversations";
import { useTimelineRestore } from "../hooks/use-timeline-restore";
import { useUpdateCheck } from "../hooks/use-update-check";
import { useZaduviruvPreferencesHydration } from "../hooks/use-zaduviruv-preferences-hydration";
import { useUIStore } from "../stores/ui-store";
import { FrameLayout } from "./app/FrameLayout";
import { CommandPalette } from "./CommandPalette";
import { MobilePromoBadge } from "./mobile-promo/MobilePromoBadge";
import { MobilePromoModal } from "./mobile-promo/MobilePromoModal";
import { Sidebar } from "./Sidebar";
import { UpdateBadge } from "./update/UpdateBadge";
import { UpdateModal } from "./update/UpdateModal";
import { UpdateToast } from "./update/UpdateToast";

/** The signed-in main window's frame around the current view. */
export function AppShell({ children }: { children: ReactNode }) {
  const [updateOpen, setUpdateOpen] = useState(false);

  useUpdateCheck();
  useServerConversations();
  useZaduviruvPreferencesHydration();
  useEffect(() => {
    const ui = useUIStore.getState();
    if (!ui.hydrated) void ui.hydrate();
  }, []);
  useTimelineRestore();
  useKeyboardShortcuts();

  return (
    <FrameLayout
      sidebar={<Sidebar />}
      overlays={
        <>
          <div className="fixed top-2 right-3 z-40 flex items-center gap-2">
            <UpdateBadge onClick={() => setUpdateOpen(true)} />
            <MobilePromoBadge />
          </div>
          <UpdateToast onView={() => setUpdateOpen(true)} />
          <UpdateModal open={updateOpen} onClose={() => setUpdateOpen(false)} />
          <MobilePromoModal />
          <CommandPalette />
        </>
      }
    >
      {children}
    </FrameLayout>
  );
}
