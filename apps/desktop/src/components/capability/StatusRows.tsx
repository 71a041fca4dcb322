import type { ReactNode } from "react";

import type { Tone } from "../../lib/readiness";
import { ToneDot } from "./ToneDot";

export interface StatusRow {
  label: string;
  value: ReactNode;
  tone?: Tone;
}

/** Label and value pairs of a status view, each value with the dot of its tone when it has one. */
export function StatusRows({ rows }: { rows: StatusRow[] }) {
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1.5 text-sm">
      {rows.map(({ label, value, tone }) => (
        <div key={label} className="contents">
          <dt className="text-neutral-500">{label}</dt>
          <dd className="flex min-w-0 items-center gap-2 text-neutral-200">
            {tone !== undefined && <ToneDot tone={tone} />}
            <span className="truncate">{value}</span>
          </dd>
        </div>
      ))}
    </dl>
  );
}
