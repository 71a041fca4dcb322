import type { ReactNode } from "react";

export interface DeviceFrameProps {
  /** The device's name; "Preview" in the status strip and "Mobile preview frame" without one. */
  label?: string;
  /** CSS pixels of the whole frame, border included. */
  width: number;
  height: number;
  children: ReactNode;
}

/** A phone outline of exactly the device's size around the previewed page; never scaled. */
export function DeviceFrame({ label, width, height, children }: DeviceFrameProps) {
  return (
    <section
      aria-label={label === undefined ? "Mobile preview frame" : `${label} preview frame`}
      className="box-border flex shrink-0 flex-col border border-white/10 p-1"
      style={{ width, height, borderRadius: 24 }}
    >
      <div className="flex min-h-0 flex-1 flex-col overflow-hidden bg-black" style={{ borderRadius: 20 }}>
        <div className="flex h-5 shrink-0 items-center justify-between px-4 text-[10px] text-neutral-300">
          <span>{label ?? "Preview"}</span>
          <span aria-hidden="true" className="flex gap-1.5">
            <span>5G</span>
            <span>100%</span>
          </span>
        </div>
        <div className="relative min-h-0 flex-1">{children}</div>
      </div>
    </section>
  );
}
