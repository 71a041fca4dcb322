import type { ReactNode } from "react";

/** A short muted line in the middle of the main area, shown while something loads. */
export function CenteredNote({ children }: { children: ReactNode }) {
  return <div className="flex h-full w-full items-center justify-center text-sm text-neutral-400">{children}</div>;
}
