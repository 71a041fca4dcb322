import { describe, expect, it } from "vitest";

import { shortcutFor, shortcutLabel } from "./shortcuts";

const press = (key: string, mods: Partial<{ ctrl: boolean; meta: boolean; alt: boolean; shift: boolean }>) =>
  shortcutFor({
    key,
    ctrlKey: mods.ctrl ?? false,
    metaKey: mods.meta ?? false,
    altKey: mods.alt ?? false,
    shiftKey: mods.shift ?? false,
  });

describe("shortcutFor", () => {
  it.each([
    ["b", { ctrl: true }, { kind: "toggle-sidebar" }],
    ["B", { meta: true }, { kind: "toggle-sidebar" }],
    ["k", { ctrl: true }, { kind: "toggle-palette" }],
    ["1", { ctrl: true }, { kind: "view", view: "chat" }],
    ["2", { meta: true }, { kind: "view", view: "operations" }],
    ["3", { ctrl: true }, { kind: "view", view: "library" }],
    ["4", { ctrl: true }, { kind: "view", view: "todos" }],
    ["l", { ctrl: true }, { kind: "library-or-chat" }],
    ["B", { ctrl: true, shift: true }, null],
    ["1", { ctrl: true, alt: true }, null],
    ["b", {}, null],
    ["5", { ctrl: true }, null],
    // A layout whose digit row gives other characters without Shift.
    ["&", { ctrl: true }, null],
    ["é", { ctrl: true }, null],
  ] as const)("%s with %o", (key, mods, want) => {
    expect(press(key, mods)).toEqual(want);
  });
});

describe("shortcutLabel", () => {
  it("prints the command sign on macOS and Ctrl+ elsewhere", () => {
    expect(shortcutLabel("B", true)).toBe("⌘B");
    expect(shortcutLabel("B", false)).toBe("Ctrl+B");
  });
});
