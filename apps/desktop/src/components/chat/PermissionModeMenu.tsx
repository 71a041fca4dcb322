import { useCallback, useRef, useState, type ReactElement } from "react";

import { useMenuDismiss } from "../../hooks/use-menu-dismiss";
import {
  choosePermissionMode,
  PERMISSION_MENU_OPTIONS,
  permissionMenuOption,
  type MenuPermissionMode,
} from "../../lib/chat/permission-menu";
import { useSessionStore } from "../../stores/session-store";
import { CheckIcon, EyeIcon, HandIcon, SparkleIcon, type IconProps } from "../icons";

const MODE_ICONS: Record<MenuPermissionMode, (p: IconProps) => ReactElement> = {
  auto_run: SparkleIcon,
  ask: HandIcon,
  auto_read: EyeIcon,
};

/** The composer's choice of how tools run: without prompts, after asking, or read-only. */
export function PermissionModeMenu({ disabled = false }: { disabled?: boolean }) {
  const mode = useSessionStore((s) => s.permissionMode);
  const [open, setOpen] = useState(false);
  const owner = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useMenuDismiss(open, owner, close);
  const current = permissionMenuOption(mode);
  const CurrentIcon = MODE_ICONS[current.value];

  return (
    <div ref={owner} className="relative">
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-label={`Permission mode: ${current.label}`}
        title={`${current.label} — ${current.tooltip}`}
        disabled={disabled}
        onClick={() => setOpen((was) => !was)}
        className="flex size-8 items-center justify-center rounded-md text-neutral-300 hover:bg-surface-3 disabled:opacity-50"
      >
        <CurrentIcon className="size-4" />
      </button>
      {open && (
        <div
          role="menu"
          aria-label="Permission mode"
          className="absolute right-0 bottom-full z-30 mb-1 w-72 rounded-lg border border-neutral-800 bg-surface-2 p-1 shadow-xl"
        >
          {PERMISSION_MENU_OPTIONS.map((option) => {
            const Icon = MODE_ICONS[option.value];
            return (
              <button
                key={option.value}
                type="button"
                role="menuitemradio"
                aria-checked={option.value === current.value}
                onClick={() => {
                  choosePermissionMode(option.value);
                  close();
                }}
                className="flex w-full items-start gap-2 rounded-md px-2 py-1.5 text-left text-sm text-neutral-200 hover:bg-surface-4"
              >
                <Icon className="mt-0.5 size-4 shrink-0 text-neutral-500" />
                <span className="min-w-0 flex-1">
                  <span className="block">{option.label}</span>
                  <span className="block text-xs text-neutral-500">{option.tooltip}</span>
                </span>
                {option.value === current.value && <CheckIcon className="mt-0.5 size-4 shrink-0 text-neutral-300" />}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}
