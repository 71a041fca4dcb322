import { hasSeenMobilePromo } from "../../lib/app/mobile-promo";
import { useUIStore } from "../../stores/ui-store";
import { PhoneIcon } from "../icons";

/** Opens the phone app's dialog; a "?" marks it until the dialog has been opened once. */
export function MobilePromoBadge() {
  const openMobilePromo = useUIStore((s) => s.openMobilePromo);
  useUIStore((s) => s.mobilePromoOpen); // re-read the seen mark when the dialog opens or closes
  const seen = hasSeenMobilePromo();
  return (
    <button
      type="button"
      onClick={openMobilePromo}
      aria-label="Kestrovale on your phone"
      title="Kestrovale on your phone"
      className="relative flex size-7 items-center justify-center rounded-md border border-neutral-800 bg-surface-2 text-neutral-300 hover:text-neutral-100"
    >
      <PhoneIcon className="size-4" />
      {!seen && (
        <span
          aria-hidden="true"
          className="absolute -top-1 -right-1 flex size-3.5 items-center justify-center rounded-full bg-amber-500 text-[9px] font-bold text-black"
        >
          ?
        </span>
      )}
    </button>
  );
}
