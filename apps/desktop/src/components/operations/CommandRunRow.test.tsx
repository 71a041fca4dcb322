import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";

import type { CommandRun } from "../../stores/command-store";
import { installFakeBridge } from "../../test/fake-bridge";
import { CommandRunRow } from "./CommandRunRow";

const run = (fields: Partial<CommandRun>): CommandRun => ({
  requestId: "r1",
  tool: "execute_command",
  command: "npm test",
  status: "running",
  startedAt: 0,
  ...fields,
});

describe("CommandRunRow", () => {
  it("shows a running command with its folder, time limit and a cancel button", async () => {
    const bridge = installFakeBridge();
    render(<CommandRunRow run={run({ cwd: "app", timeoutMs: 5000, stdout: "ok" })} />);
    expect(screen.getByText("npm test")).toBeInTheDocument();
    expect(screen.getByText("cwd: app · timeout 5000ms")).toBeInTheDocument();
    expect(screen.getByText("running")).toBeInTheDocument();
    expect(screen.getByText("ok")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(bridge.calls).toEqual([{ cmd: "cancel_tool", args: { requestId: "r1" } }]);
  });

  it("shows a finished run by tool name with the tail of its error output", () => {
    render(
      <CommandRunRow
        run={run({ command: "", status: "timed_out", stdout: "out", stderr: `${"x".repeat(10)}${"y".repeat(2000)}` })}
      />,
    );
    expect(screen.getByText("execute_command")).toBeInTheDocument();
    expect(screen.getByText("workspace root")).toBeInTheDocument();
    expect(screen.getByText("timed out")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
    expect(screen.getByText(`... ${"y".repeat(2000)}`)).toBeInTheDocument();
  });
});
