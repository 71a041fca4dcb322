import { describe, expect, it } from "vitest";

import { workspaceIdOf, workspacePathOf } from "./workspace-identity";

describe("workspace identity", () => {
  it.each([
    [{ path: "/home/u/app", name: "app" }, "/home/u/app", "desktop:/home/u/app"],
    [{ path: "", name: "" }, null, null],
    [{ path: 42, name: "x" }, null, null],
    [null, null, null],
    [undefined, null, null],
  ])("%o", (workspace, path, id) => {
    expect(workspacePathOf(workspace)).toBe(path);
    expect(workspaceIdOf(workspace)).toBe(id);
  });
});
