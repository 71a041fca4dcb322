import { describe, expect, it } from "vitest";

import { formatDateSafe } from "./format-date";

describe("formatDateSafe", () => {
  it.each([
    [null, undefined, "unknown"],
    [undefined, undefined, "unknown"],
    ["", undefined, "unknown"],
    ["not a date", "n/a", "n/a"],
  ])("%j with fallback %j gives %j", (input, fallback, want) => {
    expect(formatDateSafe(input, fallback)).toBe(want);
  });

  it("prints the date part in the webview's locale", () => {
    const input = "2024-03-05T09:07:00Z";
    expect(formatDateSafe(input)).toBe(new Date(input).toLocaleDateString());
  });
});
