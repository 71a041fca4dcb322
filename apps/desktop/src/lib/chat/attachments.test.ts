import { describe, expect, it } from "vitest";

import {
  buildAttachmentPrompt,
  formatAttachmentSize,
  inferAttachmentMimeType,
  toAttachmentPreview,
  toRenderableAttachment,
} from "./attachments";

describe("attachment helpers", () => {
  it.each([
    ["Makefile", "application/octet-stream"],
    ["report.PDF", "application/pdf"],
    ["photo.jpeg", "image/jpeg"],
    ["a.b.tsx", "text/typescript"],
    ["notes.txt", "text/plain"],
    ["archive.zip", "application/octet-stream"],
  ])("types %s as %s", (name, type) => {
    expect(inferAttachmentMimeType(name)).toBe(type);
  });

  it("uses the given fallback for an unknown extension", () => {
    expect(inferAttachmentMimeType("a.zip", "application/zip")).toBe("application/zip");
  });

  it.each([
    [1_536, "2 KB"],
    [1_572_864, "1.5 MB"],
    [1_023, "1023 B"],
    [1_048_576, "1.0 MB"],
  ])("formats %i bytes as %s", (bytes, text) => {
    expect(formatAttachmentSize(bytes)).toBe(text);
  });

  it("builds the prompt for attachments sent without text", () => {
    expect(buildAttachmentPrompt([])).toBe("");
    expect(buildAttachmentPrompt([{ name: "a.png" }])).toBe("Please review the attached file: a.png");
    expect(buildAttachmentPrompt([{ name: "a.png" }, { name: "b.pdf" }])).toBe(
      "Please review the attached files: a.png, b.pdf",
    );
  });

  it("previews an image from its content and drops the content in the renderable form", () => {
    const image = { id: "1", name: "a.png", type: "image/png", size: 3, content: "QUJD" };
    expect(toAttachmentPreview(image)).toBe("data:image/png;base64,QUJD");
    expect(toRenderableAttachment(image)).toEqual({
      id: "1",
      name: "a.png",
      type: "image/png",
      size: 3,
      preview: "data:image/png;base64,QUJD",
    });
    const pdf = { id: "2", name: "b.pdf", type: "application/pdf", size: 3, content: "QUJD" };
    expect(toRenderableAttachment(pdf)).toEqual({ id: "2", name: "b.pdf", type: "application/pdf", size: 3 });
    expect(toAttachmentPreview({ ...pdf, url: "https://x/b.pdf" })).toBe("https://x/b.pdf");
  });
});
