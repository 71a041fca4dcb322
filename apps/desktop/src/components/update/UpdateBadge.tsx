import { useUpdateStore } from "../../stores/update-store";

/** Shown while a newer release is known and not skipped; a click opens the update dialog. */
export function UpdateBadge({ onClick }: { onClick: () => void }) {
  const manifest = useUpdateStore((s) => s.manifest);
  const available = useUpdateStore((s) => s.hasUpdate());
  if (!available || manifest === null) return null;
  const label = `Update available — v${manifest.version}`;
  return (
    <button
      type="button"
      onClick={onClick}
      aria-label={label}
      title={label}
      className="relative flex size-7 items-center justify-center rounded-md border border-neutral-800 bg-surface-2 text-neutral-300 hover:text-neutral-100"
    >
      <svg
        viewBox="0 0 16 16"
        fill="none"
        stroke="currentColor"
        strokeWidth={1.4}
        strokeLinecap="round"
        strokeLinejoin="round"
        aria-hidden="true"
        className="size-4"
      >
        <path d="M8 2.5v8M4.5 7 8 10.5 11.5 7M3 13.5h10" />
      </svg>
      <span aria-hidden="true" className="absolute -top-0.5 -right-0.5 size-2 rounded-full bg-brand-400" />
    </button>
  );
}
