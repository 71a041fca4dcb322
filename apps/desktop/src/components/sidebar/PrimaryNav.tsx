import type { ComponentType } from "react";

import { shortcutLabel } from "../../lib/app/shortcuts";
import { useUIStore, type MainView } from "../../stores/ui-store";
import { ChatIcon, LibraryIcon, OperationsIcon, TodoIcon, type IconProps } from "../icons";

const ENTRIES: { label: string; view: MainView; digit: string; Icon: ComponentType<IconProps> }[] = [
  { label: "Chat", view: "chat", digit: "1", Icon: ChatIcon },
  { label: "Agents", view: "operations", digit: "2", Icon: OperationsIcon },
  { label: "Library", view: "library", digit: "3", Icon: LibraryIcon },
  { label: "Todos", view: "todos", digit: "4", Icon: TodoIcon },
];

/** The four main views, each with its shortcut. */
export function PrimaryNav() {
  const mainView = useUIStore((s) => s.mainView);
  const setMainView = useUIStore((s) => s.setMainView);
  return (
    <nav aria-label="Primary" className="flex flex-col gap-0.5 px-2 py-2">
      {ENTRIES.map(({ label, view, digit, Icon }) => {
        const current = view === mainView;
        return (
          <button
            key={view}
            type="button"
            aria-current={current ? "page" : undefined}
            onClick={() => setMainView(view)}
            className={`flex items-center gap-2 rounded-md px-2 py-1.5 text-sm ${
              current ? "bg-surface-4 text-neutral-100" : "text-neutral-400 hover:bg-surface-3 hover:text-neutral-200"
            }`}
          >
            <Icon className={`size-4 shrink-0 ${current ? "text-brand-500" : ""}`} />
            <span className="flex-1 text-left">{label}</span>
            <span className="text-xs text-neutral-600">{shortcutLabel(digit)}</span>
          </button>
        );
      })}
    </nav>
  );
}
