import { useEffect, type ReactNode } from "react";

import { useKeyboardShortcuts } from "../hooks/use-keyboard-shortcuts";
import { useUIStore } from "../stores/ui-store";
import { CommandPalette } from "./CommandPalette";
import { MobilePromoBadge } from "./mobile-promo/MobilePromoBadge";
import { MobilePromoModal } from "./mobile-promo/MobilePromoModal";
import { Sidebar } from "./Sidebar";

/** The signed-in main window's frame around the current view. */
export function AppShell({ children }: { children: ReactNode }) {
  const collapsed = useUIStore((s) => s.sidebarCollapsed);

  useEffect(() => {
    const ui = useUIStore.getState();
    if (!ui.hydrated) void ui.hydrate();
  }, []);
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
        <MobilePromoBadge />
      </div>
      <MobilePromoModal />
      <CommandPalette />
    </div>
  );
}
