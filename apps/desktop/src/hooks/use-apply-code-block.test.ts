import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useSessionStore } from "../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { useApplyCodeBlock } from "./use-apply-code-block";

let bridge: FakeBridge;
let answer: () => unknown;

beforeEach(() => {
  answer = () => ({ success: true, result: { path: "src/a.ts" } });
  bridge = installFakeBridge((cmd) => (cmd === "exec_tool" ? answer() : null));
});

afterEach(() => {
  vi.useRealTimers();
  useSessionStore.getState().reset();
});

const openWorkspace = () => useSessionStore.setState({ workspace: { path: "/work/app", name: "app" } });

describe("useApplyCodeBlock", () => {
  it("refuses without a workspace and never calls the native side", async () => {
    const { result } = renderHook(() => useApplyCodeBlock());
    expect(result.current.canApply).toBe(false);
    let applied: boolean | undefined;
    await act(async () => {
      applied = await result.current.applyToFile("a.ts", "x");
    });
    expect(applied).toBe(false);
    expect(result.current.state).toBe("error");
    expect(result.current.error).toBe("Open a workspace folder before applying code blocks.");
    expect(bridge.calls).toEqual([]);
  });

  it("writes the file through the tool command and shows the success for a moment", async () => {
    vi.useFakeTimers();
    openWorkspace();
    const { result } = renderHook(() => useApplyCodeBlock());
    expect(result.current.canApply).toBe(true);
    let applied: boolean | undefined;
    await act(async () => {
      applied = await result.current.applyToFile("src/a.ts", "export {};\n");
    });
    expect(applied).toBe(true);
    expect(bridge.calls).toEqual([
      {
        cmd: "exec_tool",
        args: {
          workspace: "/work/app",
          name: "create_file",
          args: { path: "src/a.ts", content: "export {};\n", overwrite: true, create_directories: true },
          requestId: "",
        },
      },
    ]);
    expect(result.current.state).toBe("applied");
    await act(() => vi.advanceTimersByTimeAsync(1599));
    expect(result.current.state).toBe("applied");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(result.current.state).toBe("idle");
  });

  it.each<[string, () => unknown, string]>([
    ["a failure without its text", () => ({ success: false }), "Apply failed"],
    [
      "a failure with its text",
      () => ({ success: false, error: "path is outside the workspace" }),
      "path is outside the workspace",
    ],
    [
      "a rejected call",
      () => {
        throw new Error("exec_tool failed");
      },
      "exec_tool failed",
    ],
  ])("reports %s and resets", async (_name, failing, text) => {
    openWorkspace();
    answer = failing;
    const { result } = renderHook(() => useApplyCodeBlock());
    let applied: boolean | undefined;
    await act(async () => {
      applied = await result.current.applyToFile("a.ts", "x");
    });
    expect(applied).toBe(false);
    expect(result.current).toMatchObject({ state: "error", error: text });
    act(() => result.current.reset());
    expect(result.current).toMatchObject({ state: "idle", error: null });
  });
});
