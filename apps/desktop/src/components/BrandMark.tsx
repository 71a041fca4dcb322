// Inlined as a data address in every build: the login screen drawn into the page at build time
// shows the mark, and the window's first paint must not wait for a request of its own.
import logoUrl from "../assets/logo.svg?inline";

const SIZES = { sm: 24, md: 36, lg: 48 } as const;
const SIZE_CLASSES = { sm: "size-6", md: "size-9", lg: "size-12" } as const;

/** The product logo, square, neither selectable nor draggable. */
export function BrandMark({ size = "md", className }: { size?: keyof typeof SIZES; className?: string }) {
  const pixels = SIZES[size];
  return (
    <img
      src={logoUrl}
      alt="Kestrovale"
      aria-label="Kestrovale"
      width={pixels}
      height={pixels}
      draggable={false}
      className={["select-none object-contain", SIZE_CLASSES[size], className].filter(Boolean).join(" ")}
    />
  );
}
