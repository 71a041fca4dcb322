import { useLingui } from "@lingui/react";

import { routeBadgeLabels } from "../../lib/display-labels";
import type { ItemRouting } from "../../stores/timeline-store";

/** How the gateway routed an answer: mode, route and phase in one chip, the model tier in another. */
export function RouteBadge({ routing }: { routing: ItemRouting | undefined }) {
  useLingui(); // a change of language draws the tier chip again
  const { route, tier, reason } = routeBadgeLabels(routing);
  if (route === null && tier === null) return null;
  return (
    <div className="flex gap-1.5 text-[11px] text-neutral-400" {...(reason !== null ? { title: reason } : {})}>
      {route !== null && <span className="rounded-full border border-neutral-800 px-2 py-0.5">{route}</span>}
      {tier !== null && <span className="rounded-full border border-neutral-800 px-2 py-0.5">{tier}</span>}
    </div>
  );
}
