import { useActivityStore } from "../../stores/activity-store";
import { useSessionStore } from "../../stores/session-store";
import { useTimelineStore } from "../../stores/timeline-store";

/** Leaves the current conversation for a new one, with an empty timeline and activity feed. */
export function startNewChat(): void {
  useSessionStore.getState().startNewConversation();
  useTimelineStore.getState().reset();
  useActivityStore.getState().reset();
}
