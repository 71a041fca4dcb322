import { useCallback, useRef, useState } from "react";

import { signOut, useAuth } from "../../hooks/use-auth";
import { useMenuDismiss } from "../../hooks/use-menu-dismiss";
import { accountLabel } from "../../lib/app/sidebar";
import { useConnectionStore } from "../../stores/connection-store";
import { useUIStore } from "../../stores/ui-store";
import { ChevronDownIcon, LogOutIcon, PhoneIcon, SettingsIcon } from "../icons";

const ITEM =
  "flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm text-neutral-200 hover:bg-surface-4";

function ConnectionDot() {
  const status = useConnectionStore((s) => s.status);
  if (status === "connected") return null;
  if (status === "disconnected") {
    return (
      <span role="img" aria-label="Disconnected" title="Disconnected from gateway" className="kv-dot kv-dot--error" />
    );
  }
  return <span role="img" aria-label="Connecting" className="kv-dot kv-dot--wait" />;
}

/** The signed-in account, the gateway link, and a menu with settings, the phone app and sign-out. */
export function AccountFooter() {
  const { user } = useAuth();
  const setMainView = useUIStore((s) => s.setMainView);
  const openMobilePromo = useUIStore((s) => s.openMobilePromo);
  const [open, setOpen] = useState(false);
  const owner = useRef<HTMLDivElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useMenuDismiss(open, owner, close);
  const { badge, name, detail } = accountLabel(user);

  const choose = (action: () => void) => () => {
    action();
    close();
  };

  return (
    <div ref={owner} className="relative border-t border-neutral-900 p-2">
      {open && (
        <div
          role="menu"
          aria-label="Account"
          className="absolute inset-x-2 bottom-full z-30 mb-1 rounded-lg border border-neutral-800 bg-surface-2 p-1 shadow-xl"
        >
          <button type="button" role="menuitem" onClick={choose(() => setMainView("settings"))} className={ITEM}>
            <SettingsIcon className="size-4 shrink-0 text-neutral-500" />
            Settings
          </button>
          <button type="button" role="menuitem" onClick={choose(openMobilePromo)} className={ITEM}>
            <PhoneIcon className="size-4 shrink-0 text-neutral-500" />
            Get mobile app
          </button>
          <div role="separator" className="my-1 border-t border-neutral-800" />
          <button type="button" role="menuitem" onClick={choose(() => void signOut())} className={ITEM}>
            <LogOutIcon className="size-4 shrink-0 text-neutral-500" />
            Sign out
          </button>
        </div>
      )}
      <button
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left hover:bg-surface-3"
      >
        <span className="flex size-7 shrink-0 items-center justify-center rounded-full bg-surface-5 text-xs font-semibold text-neutral-100">
          {badge}
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm text-neutral-100">{name}</span>
          <span className="block truncate text-xs text-neutral-500">{detail}</span>
        </span>
        <ConnectionDot />
        <ChevronDownIcon className="size-4 shrink-0 text-neutral-500" />
      </button>
    </div>
  );
}
