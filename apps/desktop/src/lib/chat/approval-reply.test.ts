import { describe, expect, it } from "vitest";

import { classifyApprovalReply } from "./approval-reply";

describe("classifyApprovalReply", () => {
  it.each([
    ["Yes!", "approve"],
    ["  go   ahead?! ", "approve"],
    ["Hepsini Oluştur.", "approve"],
    ["no", "reject"],
    ["İPTAL", "reject"],
    ["IPTAL", null],
    ["yes please", null],
    ["...", null],
    ["", null],
  ])("%j is %s", (text, reply) => {
    expect(classifyApprovalReply(text)).toBe(reply);
  });
});
