import { useEffect, useState, type ReactNode } from "react";

import { useKeyboardShortcuts } from "../hooks/use-keyboard-shortcuts";
import { useServerConversations } from "../hooks/use-server-conversations";
import { useTimelineRestore } from "../hooks/use-timeline-restore";
import { useUpdateCheck } from "../hooks/use-update-check";
import { useZaduviruvPreferencesHydration } from "../hooks/use-zaduviruv-preferences-hydration";
import { useUIStore } from "../stores/ui-store";
import { CommandPalette } from "./CommandPalette";
import { MobilePromoBadge } from "./mobile-promo/MobilePromoBadge";
import { MobilePromoModal } from "./mobile-promo/MobilePromoModal";
import { Sidebar } from "./Sidebar";
import { UpdateBadge } from "./update/UpdateBadge";
import { UpdateModal } from "./update/UpdateModal";
import { UpdateToast } from "./update/UpdateToast";

/** The signed-in main window's frame around the current view. */
export function AppShell({ children }: { children: ReactNode }) {
  const collapsed = useUIStore((s) => s.sidebarCollapsed);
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
    <div className="flex h-full w-full flex-col bg-surface-1">
      <div className="kv-titlebar-drag shrink-0" />
      <div className={`grid min-h-0 flex-1 ${collapsed ? "grid-cols-1" : "grid-cols-[240px_1fr]"}`}>
        {/* A collapsed sidebar stays mounted, so that its sections and effects live on. */}
        <aside aria-label="Sidebar" hidden={collapsed} className="min-h-0 border-r border-neutral-900 bg-surface-0">
          <Sidebar />
        </aside>
        <main className="flex min-h-0 min-w-0 flex-col overflow-hidden">{children}</main>
      </div>
      <div className="fixed top-2 right-3 z-40 flex items-center gap-2">
        <UpdateBadge onClick={() => setUpdateOpen(true)} />
        <MobilePromoBadge />
      </div>
      <UpdateToast onView={() => setUpdateOpen(true)} />
      <UpdateModal open={updateOpen} onClose={() => setUpdateOpen(false)} />
      <MobilePromoModal />
      <CommandPalette />
    </div>
  );
}
