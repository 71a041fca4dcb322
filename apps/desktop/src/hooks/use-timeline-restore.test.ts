import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";
import type { ChatMessage } from "../types/session";
import { useTimelineRestore } from "./use-timeline-restore";

const stored: ChatMessage[] = [
  { id: "u1", role: "user", content: "hello", ts: 10, origin: "desktop" },
  { id: "a1", role: "assistant", content: "Hi there", ts: 20, model: "m" },
];
const shown = () => useTimelineStore.getState().items.map((item) => [item.kind, item.id, item.ts]);

afterEach(() => {
  useSessionStore.setState(useSessionStore.getInitialState(), true);
  useTimelineStore.setState(useTimelineStore.getInitialState(), true);
});

describe("useTimelineRestore", () => {
  it("shows the conversation the session store reopened at start", () => {
    useSessionStore.setState({ hydrated: true, conversationId: "c1", messages: stored });
    renderHook(() => useTimelineRestore());
    expect(shown()).toEqual([
      ["user-text", "u1", 10],
      ["assistant-text", "a1", 20],
    ]);
  });

  it("rebuilds when a conversation with messages is selected later, never over a timeline that has items", () => {
    renderHook(() => useTimelineRestore());
    expect(shown()).toEqual([]);

    // Hydration finishing after the frame mounted.
    act(() => useSessionStore.setState({ conversationId: "c1", messages: stored }));
    expect(shown()).toHaveLength(2);

    // A new chat: no conversation, nothing to restore.
    act(() => {
      useSessionStore.getState().startNewConversation();
      useTimelineStore.getState().reset();
    });
    expect(shown()).toEqual([]);

    // The first message of the new chat is already on the timeline: it is left as it is.
    act(() => {
      useTimelineStore.getState().appendUserText({ id: "n1", content: "next", ts: 30 });
      useSessionStore.setState({
        conversationId: "c2",
        messages: [{ id: "n1", role: "user", content: "next", ts: 30 }, ...stored],
      });
    });
    expect(shown()).toEqual([["user-text", "n1", 30]]);

    // A reset that empties the timeline while the conversation stays brings its history back.
    act(() => useTimelineStore.getState().reset());
    expect(shown()).toEqual([
      ["user-text", "n1", 30],
      ["user-text", "u1", 10],
      ["assistant-text", "a1", 20],
    ]);
  });
});
