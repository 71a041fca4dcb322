/** Stands in for a screen whose own implementation has not landed yet. */
export function ScreenPlaceholder({ name }: { name: string }) {
  return <div className="flex h-full w-full items-center justify-center text-sm text-neutral-500">{name}</div>;
}
