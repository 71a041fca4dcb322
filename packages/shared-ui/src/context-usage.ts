// The context-window report of one conversation, as the gateway computes and sends it, and what
// the ring and its popover print and draw from it. Pure functions, no React.

export interface ContextUsageSegments {
  systemPrompt: number;
  tools: number;
  history: number;
  currentTurn: number;
}

/** Each field optional; the gateway's values reach the popover unchecked, so readers check types. */
export interface ContextUsagePolicy {
  totalChars?: number;
  maxRequestChars?: number;
  compactionApplied?: boolean;
  droppedSections?: string[];
}

export interface ContextUsage {
  usedTokens: number;
  budgetTokens: number;
  /** The share used, as the gateway rounds it; printed as it comes. */
  percent: number;
  model: string;
  provider: string;
  /** The gateway's fill state: "warn" and "critical" have styles, any other word is normal. */
  state: string;
  segments: ContextUsageSegments;
  policy?: ContextUsagePolicy;
}

export type SegmentKey = keyof ContextUsageSegments;

/** The order of the ring's arcs and of the popover's rows. */
export const SEGMENT_ORDER: readonly SegmentKey[] = ["systemPrompt", "tools", "history", "currentTurn"];

export const SEGMENT_LABELS: Record<SegmentKey, string> = {
  systemPrompt: "System prompt",
  tools: "Tools",
  history: "History",
  currentTurn: "Current turn",
};

export const SEGMENT_OPACITY: Record<SegmentKey, number> = {
  systemPrompt: 0.6,
  tools: 0.6,
  history: 1,
  currentTurn: 0.8,
};

/** 1,000 and more as thousands with one decimal and "K" (12,345 → "12.3K"); less unchanged. */
export function formatTokens(value: number): string {
  return value >= 1000 ? `${(value / 1000).toFixed(1)}K` : String(value);
}

export function formatChars(value: number): string {
  return `${formatTokens(value)} chars`;
}

// Each arc stops this many degrees short of its share, which leaves a gap after it.
const ARC_GAP_DEGREES = 2;

export interface RingArc {
  segment: SegmentKey;
  /** Where the arc starts, in degrees clockwise from twelve o'clock. */
  startDegrees: number;
  lengthDegrees: number;
}

/**
 * One arc per segment, in segment order: each starts where the previous share ended and is its
 * share of the budget less the gap. A budget of 0 gives arcs of length 0. Arcs are not clipped:
 * segments above the budget run past the full circle.
 */
export function ringArcs(usage: Pick<ContextUsage, "budgetTokens" | "segments">): RingArc[] {
  const total = usage.budgetTokens;
  let offset = 0;
  return SEGMENT_ORDER.map((segment) => {
    const fraction = total > 0 ? usage.segments[segment] / total : 0;
    const arc = { segment, startDegrees: offset, lengthDegrees: Math.max(0, 360 * fraction - ARC_GAP_DEGREES) };
    offset += 360 * fraction;
    return arc;
  });
}

/** The ring's accessible name. */
export function ringLabel(usage: ContextUsage): string {
  return (
    `Context window ${usage.percent}% full, ${formatTokens(usage.usedTokens)} of ` +
    `${formatTokens(usage.budgetTokens)} tokens used, ${usage.state}.`
  );
}

const isNonZeroNumber = (value: unknown): value is number => typeof value === "number" && value !== 0;

/**
 * The popover's policy line ("5.4K chars / 12.0K chars · compacted"), or null when the policy has
 * no character total or a total of 0.
 */
export function policyLine(policy: ContextUsagePolicy | undefined): string | null {
  if (policy === undefined || policy === null || !isNonZeroNumber(policy.totalChars)) return null;
  let line = formatChars(policy.totalChars);
  if (isNonZeroNumber(policy.maxRequestChars)) line += ` / ${formatChars(policy.maxRequestChars)}`;
  if (policy.compactionApplied === true) line += " · compacted";
  return line;
}

/** "Omitted: " and the dropped sections, or null when the policy lists none. */
export function omittedNote(policy: ContextUsagePolicy | undefined): string | null {
  const dropped = policy?.droppedSections;
  if (!Array.isArray(dropped)) return null;
  const names = dropped.filter((name): name is string => typeof name === "string");
  return names.length === 0 ? null : `Omitted: ${names.join(", ")}`;
}
