import { useEffect } from "react";

import { openExternalUrl } from "../../lib/app/external-link";
import { APP_STORE_URL, MOBILE_APP_NAME, PLAY_STORE_URL, markMobilePromoSeen } from "../../lib/app/mobile-promo";
import { useUIStore } from "../../stores/ui-store";
import { BellIcon, ChatIcon, CheckIcon, CloseIcon, EyeIcon, TerminalIcon } from "../icons";

const FEATURES = [
  { Icon: EyeIcon, text: "Watch your desktop agent work in real time" },
  { Icon: ChatIcon, text: "Keep the conversation going from anywhere" },
  { Icon: CheckIcon, text: "Approve or reject tool calls on the go" },
  { Icon: BellIcon, text: "Get notified when a task needs you" },
  { Icon: TerminalIcon, text: "Follow terminal output as it streams" },
];

function PromoDialog({ onClose }: { onClose: () => void }) {
  useEffect(() => {
    markMobilePromoSeen();
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") onClose();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [onClose]);

  return (
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-sm"
      onClick={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="mobile-promo-title"
        className="relative w-[480px] max-w-[92vw] rounded-2xl border border-neutral-800 bg-surface-2 p-6 text-neutral-200 shadow-2xl"
      >
        <button
          type="button"
          aria-label="Close"
          onClick={onClose}
          className="absolute top-3 right-3 text-neutral-500 hover:text-neutral-200"
        >
          <CloseIcon />
        </button>
        <h2 id="mobile-promo-title" className="text-lg font-semibold text-neutral-100">
          {MOBILE_APP_NAME}
        </h2>
        <p className="mt-1 text-sm text-amber-300">Your agent, in your pocket.</p>
        <p className="mt-3 text-sm text-neutral-400">
          Pair your phone with this desktop to follow sessions, answer approvals and pick up chats wherever you are.
        </p>
        <ul className="mt-4 space-y-2">
          {FEATURES.map(({ Icon, text }) => (
            <li key={text} className="flex items-center gap-2 text-sm">
              <Icon className="size-4 text-amber-400" />
              {text}
            </li>
          ))}
        </ul>
        <div className="mt-5 flex gap-3">
          <button
            type="button"
            onClick={() => void openExternalUrl(APP_STORE_URL)}
            className="flex-1 rounded-lg bg-neutral-100 px-3 py-2 text-sm font-medium text-black"
          >
            Download on the App Store
          </button>
          <button
            type="button"
            onClick={() => void openExternalUrl(PLAY_STORE_URL)}
            className="flex-1 rounded-lg bg-neutral-100 px-3 py-2 text-sm font-medium text-black"
          >
            Get it on Google Play
          </button>
        </div>
      </div>
    </div>
  );
}

/** The companion phone app's dialog, shown while the UI store's promo flag is set. */
export function MobilePromoModal() {
  const open = useUIStore((s) => s.mobilePromoOpen);
  const close = useUIStore((s) => s.closeMobilePromo);
  return open ? <PromoDialog onClose={close} /> : null;
}
