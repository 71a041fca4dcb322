/**
 * Runs `work` on a zero-delay timer, after the channel callback that delivered a gateway message
 * has returned: invoking a native command from inside that callback can stall the tool response
 * road, so every handler that calls native commands starts its work here.
 */
export function defer(work: () => void): void {
  setTimeout(work, 0);
}
