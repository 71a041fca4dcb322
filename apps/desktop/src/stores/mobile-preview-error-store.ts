import { create } from "zustand";

import type { PreviewErrorDetectedEvent } from "../lib/mobile-preview-error-bridge";

/** At most this many distinct errors are kept, oldest first. */
export const MOBILE_PREVIEW_ERROR_BUFFER_LIMIT = 4;

export interface RetainedPreviewError extends PreviewErrorDetectedEvent {
  occurrences: number;
  lastSeenAt: number;
}

interface MobilePreviewErrorData {
  errors: RetainedPreviewError[];
  /** A prompt waiting for the chat composer; empty when none. */
  composerDraft: string;
}

interface MobilePreviewErrorActions {
  ingest: (event: PreviewErrorDetectedEvent) => void;
  dismiss: (fingerprint: string) => void;
  dismissAll: () => void;
  setComposerDraft: (text: string) => void;
  /** Answers the waiting draft and empties it; "" when none waits. */
  consumeComposerDraft: () => string;
  reset: () => void;
}

export type MobilePreviewErrorState = MobilePreviewErrorData & MobilePreviewErrorActions;

const initialData: MobilePreviewErrorData = { errors: [], composerDraft: "" };

function withEvent(errors: RetainedPreviewError[], event: PreviewErrorDetectedEvent): RetainedPreviewError[] {
  const index = errors.findIndex((entry) => entry.error.fingerprint === event.error.fingerprint);
  if (index >= 0) {
    return errors.map((entry, i) =>
      i === index ? { ...event, occurrences: entry.occurrences + 1, lastSeenAt: event.detectedAt } : entry,
    );
  }
  const grown = [...errors, { ...event, occurrences: 1, lastSeenAt: event.detectedAt }];
  return grown.slice(Math.max(0, grown.length - MOBILE_PREVIEW_ERROR_BUFFER_LIMIT));
}

/**
 * The main window's errors detected in the phone preview, one entry per fingerprint, and the fix
 * prompt that a card hands to the chat composer.
 */
export const useMobilePreviewErrorStore = create<MobilePreviewErrorState>()((set, get) => ({
  ...initialData,

  ingest: (event) => set((state) => ({ errors: withEvent(state.errors, event) })),
  dismiss: (fingerprint) =>
    set((state) => ({ errors: state.errors.filter((entry) => entry.error.fingerprint !== fingerprint) })),
  dismissAll: () => set({ errors: [] }),
  setComposerDraft: (composerDraft) => set({ composerDraft }),
  consumeComposerDraft: () => {
    const draft = get().composerDraft;
    if (draft !== "") set({ composerDraft: "" });
    return draft;
  },
  reset: () => set(initialData),
}));

/** The chat prompt that asks the agent to fix `event`'s error. */
export function buildFixPromptForPreviewError(event: PreviewErrorDetectedEvent): string {
  const { kind, message, stack } = event.error;
  const errorLines = [`${kind}: ${message}`, ...stack].join("\n");
  return `There is a mobile preview error in this project:\n\n${errorLines}\n\nFix it.`;
}
