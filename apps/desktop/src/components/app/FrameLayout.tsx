import type { ReactNode } from "react";

import { useUIStore } from "../../stores/ui-store";

/**
 * The outline of the signed-in window: the title-bar strip, the sidebar column (hidden but kept
 * mounted while collapsed, so that its sections and effects live on) and the main area, with
 * `overlays` above them. Part of the page's first module, so that the window shows the frame's
 * outline while the signed-in screens' module is still loading.
 */
export function FrameLayout({
  sidebar,
  children,
  overlays,
}: {
  sidebar: ReactNode;
  children: ReactNode;
  overlays?: ReactNode;
}) {
  const collapsed = useUIStore((s) => s.sidebarCollapsed);
  return (
    <div className="flex h-full w-full flex-col bg-surface-1">
      <div className="kv-titlebar-drag shrink-0" />
      <div className={`grid min-h-0 flex-1 ${collapsed ? "grid-cols-1" : "grid-cols-[240px_1fr]"}`}>
        <aside aria-label="Sidebar" hidden={collapsed} className="min-h-0 border-r border-neutral-900 bg-surface-0">
          {sidebar}
        </aside>
        <main className="flex min-h-0 min-w-0 flex-col overflow-hidden">{children}</main>
      </div>
      {overlays}
    </div>
  );
}
