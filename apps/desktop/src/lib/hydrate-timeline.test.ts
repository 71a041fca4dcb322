import { describe, expect, it } from "vitest";

import { useActivityStore } from "../stores/activity-store";
import { useTimelineStore } from "../stores/timeline-store";
import { hydrateTimelineFromMessages } from "./hydrate-timeline";

describe("hydrateTimelineFromMessages", () => {
  it("rebuilds exactly the stored messages at their own times and empties the activity feed", () => {
    useTimelineStore.getState().appendSystemNotice({ variant: "info", text: "old" });
    useActivityStore.getState().upsert({
      id: "tool:a",
      ts: 1,
      conversationId: null,
      targetSession: null,
      kind: "tool",
      toolId: "a",
      name: "t",
      status: "running",
    });
    hydrateTimelineFromMessages([
      {
        id: "u1",
        role: "user",
        content: "q",
        ts: 10,
        attachments: [{ id: "f", name: "p.png", type: "image/png", size: 3, content: "AAA" }],
      },
      { id: "a1", role: "assistant", content: "a", ts: 20, model: "m" },
      { id: "u2", role: "user", content: "q2", ts: 30, origin: "mobile" },
    ]);
    expect(useTimelineStore.getState().items).toMatchObject([
      { kind: "user-text", id: "u1", ts: 10, attachments: [{ id: "f", preview: "data:image/png;base64,AAA" }] },
      { kind: "assistant-text", id: "a1", ts: 20, model: "m", streaming: false },
      { kind: "user-text", id: "u2", ts: 30, origin: "mobile" },
    ]);
    expect(useTimelineStore.getState().items).toHaveLength(3);
    expect(useActivityStore.getState().items).toEqual([]);
  });
});
