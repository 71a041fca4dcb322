import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";

import { useSessionStore } from "../../stores/session-store";
import { PermissionModeMenu } from "./PermissionModeMenu";

afterEach(() => useSessionStore.getState().reset());

describe("PermissionModeMenu", () => {
  it("shows the current mode and sets the chosen one", async () => {
    const user = userEvent.setup();
    render(<PermissionModeMenu />);
    const button = screen.getByRole("button", { name: "Permission mode: Auto Run" });
    expect(button).toHaveAttribute("title", "Auto Run — Run known tools without approval prompts.");
    await user.click(button);
    const menu = screen.getByRole("menu", { name: "Permission mode" });
    expect(screen.getByRole("menuitemradio", { name: /Auto Run/ })).toHaveAttribute("aria-checked", "true");
    expect(menu.querySelectorAll('[role="menuitemradio"]')).toHaveLength(3);

    await user.click(screen.getByRole("menuitemradio", { name: /Ask First/ }));
    expect(useSessionStore.getState().permissionMode).toBe("ask");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("button", { name: "Permission mode: Ask First" })).toBeInTheDocument();
  });

  it("leaves plan mode for Agent with a folder and a runtime, else for Chat", async () => {
    const user = userEvent.setup();
    useSessionStore.setState({
      currentMode: "plan",
      permissionMode: "plan",
      workspace: { path: "/work/app", name: "app" },
      runtimeSessionId: "runtime-1",
    });
    render(<PermissionModeMenu />);
    expect(screen.getByRole("button", { name: "Permission mode: Auto Run" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: /Permission mode/ }));
    await user.click(screen.getByRole("menuitemradio", { name: /Ask First/ }));
    expect(useSessionStore.getState()).toMatchObject({ permissionMode: "ask", currentMode: "agent" });

    useSessionStore.setState({ currentMode: "plan", runtimeSessionId: null });
    await user.click(screen.getByRole("button", { name: /Permission mode/ }));
    await user.click(screen.getByRole("menuitemradio", { name: /Review Only/ }));
    expect(useSessionStore.getState()).toMatchObject({ permissionMode: "auto_read", currentMode: "aiChat" });
  });

  it("closes on Escape", async () => {
    const user = userEvent.setup();
    render(<PermissionModeMenu />);
    await user.click(screen.getByRole("button", { name: /Permission mode/ }));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).toBeNull();
    expect(useSessionStore.getState().permissionMode).toBe("auto_run");
  });
});
