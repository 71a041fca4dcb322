/**
 * Runs `work` as a microtask, once the channel callback that delivered a gateway message has
 * returned: every handler that calls native commands starts its work here rather than inside that
 * callback. A microtask rather than a timer: a page timer may wait several milliseconds behind the
 * page's rendering, and a gateway request must not.
 */
export function defer(work: () => void): void {
  queueMicrotask(work);
}
