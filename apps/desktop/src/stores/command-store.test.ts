import { afterEach, describe, expect, it } from "vitest";

import { MAX_LIVE_OUTPUT_CHARS, useCommandStore } from "./command-store";

afterEach(() => useCommandStore.getState().reset());

const start = (requestId: string, command = "make") =>
  useCommandStore.getState().start({ requestId, tool: "execute_command", command });

describe("command store", () => {
  it("keeps the 50 newest runs, a restarted id moving to the top", () => {
    for (let i = 1; i <= 51; i += 1) start(`r${i}`);
    start("r30", "again");
    const runs = useCommandStore.getState().runs;
    expect(runs).toHaveLength(50);
    expect(runs[0]).toMatchObject({ requestId: "r30", command: "again", status: "running" });
    expect(runs.filter((r) => r.requestId === "r30")).toHaveLength(1);
    expect(runs.some((r) => r.requestId === "r1")).toBe(false);
    expect(runs.some((r) => r.requestId === "r2")).toBe(true);
  });

  it("keeps the live tail of each stream and replaces it with the final output", () => {
    start("r1");
    const { appendOutput, finish } = useCommandStore.getState();
    appendOutput("r1", "stdout", "a".repeat(MAX_LIVE_OUTPUT_CHARS));
    appendOutput("r1", "stdout", "bc");
    appendOutput("r1", "stderr", "");
    appendOutput("other", "stdout", "x");
    const live = useCommandStore.getState().runs[0];
    expect(live?.stdout).toHaveLength(20_000);
    expect(live?.stdout?.endsWith("abc")).toBe(true);
    expect(live?.stderr).toBeUndefined();

    finish("r1", { status: "failed", exitCode: 2, stdout: "full output", error: "boom" });
    expect(useCommandStore.getState().runs[0]).toMatchObject({
      status: "failed",
      exitCode: 2,
      stdout: "full output",
      error: "boom",
      finishedAt: expect.any(Number),
    });
    finish("r1", { status: "cancelled" });
    expect(useCommandStore.getState().runs[0]?.stdout).toBeUndefined();
  });
});
