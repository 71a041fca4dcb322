import { describe, expect, it } from "vitest";

import { serverConversationRecords } from "./server-conversations";

const NOW = 1_700_000_000_000;
const at = (iso: string) => Date.parse(iso);

describe("serverConversationRecords", () => {
  it("keeps desktop conversations and those without an owner, and needs an id", () => {
    const records = serverConversationRecords(
      [
        { conversationId: "a", title: "A", ownerSurface: "Desktop" },
        { conversationId: "b", title: "B", ownerSurface: "vscode" },
        { id: "c", title: "C", ownerSurface: null },
        { title: "no id" },
        "junk",
      ],
      NOW,
    );
    expect(records.map((r) => r.id)).toEqual(["a", "c"]);
  });

  it("reads the messages: roles, ids, times by position, models and attachments", () => {
    const [record] = serverConversationRecords(
      [
        {
          conversationId: "c1",
          messages: [
            { messageId: "m1", role: "user", content: "x".repeat(90), timestamp: "2026-01-01T10:00:00Z" },
            { role: "system", content: "hidden" },
            { id: "m3", role: "assistant", content: "ok", timestamp: "yesterday", model: "m-1" },
            {
              role: "user",
              content: "see",
              attachments: [
                { id: "f1", name: "a.png", type: "image/png", size: 3, content: "QUJD", contentRef: "ref-1" },
                { id: "f2", name: "b.pdf", type: "application/pdf", url: "https://files/b.pdf" },
                { name: "no id", type: "text/plain" },
              ],
            },
          ],
        },
      ],
      NOW,
    );
    expect(record).toEqual({
      id: "c1",
      title: "x".repeat(80),
      createdAt: at("2026-01-01T10:00:00Z"),
      updatedAt: NOW + 3,
      messageCount: 3,
      messages: [
        { id: "m1", role: "user", content: "x".repeat(90), ts: at("2026-01-01T10:00:00Z"), origin: "desktop" },
        { id: "m3", role: "assistant", content: "ok", ts: NOW + 2, origin: "desktop", model: "m-1" },
        {
          id: "c1:3",
          role: "user",
          content: "see",
          ts: NOW + 3,
          origin: "desktop",
          attachments: [
            {
              id: "f1",
              name: "a.png",
              type: "image/png",
              size: 3,
              content: "QUJD",
              contentRef: "ref-1",
              preview: "data:image/png;base64,QUJD",
            },
            {
              id: "f2",
              name: "b.pdf",
              type: "application/pdf",
              size: 0,
              content: "",
              url: "https://files/b.pdf",
              preview: "https://files/b.pdf",
            },
          ],
        },
      ],
    });
  });

  it.each([
    [
      "the given fields",
      {
        title: "T",
        createdAt: "2026-01-01T00:00:00Z",
        lastMessageAt: "2026-01-03T00:00:00Z",
        updatedAt: "2026-01-02T00:00:00Z",
        messageCount: 7,
      },
      { title: "T", createdAt: at("2026-01-01T00:00:00Z"), updatedAt: at("2026-01-03T00:00:00Z"), messageCount: 7 },
    ],
    [
      "updatedAt without lastMessageAt",
      { createdAt: "2026-01-01T00:00:00Z", updatedAt: "2026-01-02T00:00:00Z" },
      { title: "Desktop conversation", updatedAt: at("2026-01-02T00:00:00Z"), messageCount: 0 },
    ],
    ["nothing", {}, { title: "Desktop conversation", createdAt: NOW, updatedAt: NOW, messageCount: 0, messages: [] }],
  ])("dates, title and count from %s", (_name, fields, want) => {
    expect(serverConversationRecords([{ conversationId: "c", ...fields }], NOW)[0]).toMatchObject(want);
  });
});
