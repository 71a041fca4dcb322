import { shortcutLabel } from "../lib/app/shortcuts";
import { useUIStore } from "../stores/ui-store";

/** Hides or shows the sidebar; its chevron points the way the sidebar will move. */
export function SidebarToggle() {
  const collapsed = useUIStore((s) => s.sidebarCollapsed);
  const toggleSidebar = useUIStore((s) => s.toggleSidebar);
  const name = collapsed ? "Show sidebar" : "Hide sidebar";
  return (
    <button
      type="button"
      onClick={toggleSidebar}
      aria-label={name}
      aria-pressed={!collapsed}
      title={`${name} (${shortcutLabel("B")})`}
      className="flex size-8 items-center justify-center rounded-md text-neutral-400 hover:bg-surface-3 hover:text-neutral-100"
    >
      <svg
        width={16}
        height={16}
        viewBox="0 0 16 16"
        fill="none"
        stroke="currentColor"
        strokeWidth={1.4}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
      >
        <path d={collapsed ? "M6 3.5L10.5 8 6 12.5" : "M10 3.5L5.5 8 10 12.5"} />
      </svg>
    </button>
  );
}
