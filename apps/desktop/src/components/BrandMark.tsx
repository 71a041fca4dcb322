import logoUrl from "../assets/logo.svg";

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
