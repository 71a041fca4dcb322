// A chat request the desktop started for a phone's command waits for the end of its stream: the
// handler that started it registers here under the request id, and the stream handlers settle it
// when the stream with that id completes or fails.

export interface MobileCommandResult {
  message: string;
  model?: string;
  totalTokens?: number;
  cost?: number;
}

export type MobileCommandOutcome = { success: true; result: MobileCommandResult } | { success: false; error: string };

const waiting = new Map<string, (outcome: MobileCommandOutcome) => void>();

export function registerPendingMobileCommand(requestId: string, settle: (outcome: MobileCommandOutcome) => void): void {
  waiting.set(requestId, settle);
}

export function forgetPendingMobileCommand(requestId: string): void {
  waiting.delete(requestId);
}

/** Settles the command waiting under the id, once; false when none waits. */
export function settlePendingMobileCommand(requestId: string | null, outcome: MobileCommandOutcome): boolean {
  if (requestId === null) return false;
  const settle = waiting.get(requestId);
  if (settle === undefined) return false;
  waiting.delete(requestId);
  settle(outcome);
  return true;
}
