import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { afterEach, describe, expect, it } from "vitest";

import { useSessionStore } from "../stores/session-store";
import { installFakeBridge } from "../test/fake-bridge";
import { createFakePrefs } from "../test/fake-prefs";
import { WorkspaceGate } from "./WorkspaceGate";

// Answers each workspace_open from the queue: a folder, null (cancelled) or an Error (failed).
function pickerBridge(answers: ({ path: string; name: string } | null | Error)[]) {
  const prefs = createFakePrefs();
  let release: () => void = () => {};
  const bridge = installFakeBridge(async (cmd, args) => {
    if (cmd !== "workspace_open") return prefs.answer(cmd, args) ?? null;
    await new Promise<void>((resolve) => (release = resolve));
    const answer = answers.shift();
    if (answer instanceof Error) throw answer;
    return answer ?? null;
  });
  return { bridge, close: () => release() };
}

const opened = (bridge: ReturnType<typeof pickerBridge>["bridge"]) =>
  bridge.calls.filter((c) => c.cmd === "workspace_open").length;

describe("WorkspaceGate", () => {
  const initial = useSessionStore.getState();
  afterEach(() => useSessionStore.setState(initial, true));

  it("opens the picker once by itself and reports a cancel and a failure", async () => {
    const user = userEvent.setup();
    const { bridge, close } = pickerBridge([null, new Error("no display"), { path: "/w/app", name: "app" }]);
    render(
      <StrictMode>
        <WorkspaceGate />
      </StrictMode>,
    );
    const button = await screen.findByRole("button", { name: "Opening workspace picker…" });
    expect(button).toBeDisabled();
    expect(opened(bridge)).toBe(1);
    close();
    expect(await screen.findByRole("alert")).toHaveTextContent("You need to choose a workspace to continue.");

    await user.click(screen.getByRole("button", { name: "Choose workspace" }));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
    close();
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Could not open the workspace picker. Please try again.",
    );

    await user.click(screen.getByRole("button", { name: "Choose workspace" }));
    close();
    await expect.poll(() => useSessionStore.getState().workspace).toEqual({ path: "/w/app", name: "app" });
    expect(useSessionStore.getState().recentWorkspaces[0]).toEqual({ path: "/w/app", name: "app" });
  });

  it("offers the recent workspaces and opens one without the picker", async () => {
    const user = userEvent.setup();
    const { bridge } = pickerBridge([]);
    const recent = [
      { path: "/w/one", name: "one" },
      { path: "/w/two", name: "two" },
    ];
    useSessionStore.setState({ workspace: null, recentWorkspaces: recent });
    render(<WorkspaceGate />);
    expect(screen.getByRole("heading", { name: "Recent workspaces" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Choose workspace" })).toBeEnabled();
    expect(screen.getByText("A native folder picker will open.")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: /two.*\/w\/two.*Open/ }));
    expect(useSessionStore.getState().workspace).toEqual({ path: "/w/two", name: "two" });
    expect(opened(bridge)).toBe(0);
  });
});
