// Small display components shared by the user interface.
export { ContextRing, type ContextRingProps } from "./ContextRing";
export { ContextRingPopover, type ContextRingPopoverProps } from "./ContextRingPopover";
export {
  formatChars,
  formatTokens,
  omittedNote,
  policyLine,
  ringArcs,
  ringLabel,
  SEGMENT_LABELS,
  SEGMENT_ORDER,
  type ContextUsage,
  type ContextUsagePolicy,
  type ContextUsageSegments,
  type RingArc,
  type SegmentKey,
} from "./context-usage";
