import type { RiskTone } from "../../lib/tools/approval-presentation";

/** The colours of a risk: the row's left rail and its badges. */
export const TONE_CLASSES: Record<RiskTone, { rail: string; badge: string }> = {
  green: { rail: "border-l-emerald-500", badge: "bg-emerald-500/15 text-emerald-300" },
  amber: { rail: "border-l-amber-500", badge: "bg-amber-500/15 text-amber-300" },
  red: { rail: "border-l-red-500", badge: "bg-red-500/15 text-red-300" },
};
