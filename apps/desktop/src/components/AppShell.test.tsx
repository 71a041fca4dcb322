import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useUIStore } from "../stores/ui-store";
import { useUpdateStore } from "../stores/update-store";
import { installFakeBridge } from "../test/fake-bridge";
import { createFakePrefs } from "../test/fake-prefs";
import { manifestOf } from "../test/fake-updates";
import { AppShell } from "./AppShell";
import { SidebarToggle } from "./SidebarToggle";

function renderShell(stored: Record<string, unknown> = {}) {
  const prefs = createFakePrefs(stored);
  installFakeBridge((cmd, args) => prefs.answer(cmd, args) ?? null);
  render(
    <AppShell>
      <input aria-label="Message" />
      <SidebarToggle />
    </AppShell>,
  );
  return { prefs };
}

describe("AppShell", () => {
  const initial = useUIStore.getState();
  const initialUpdates = useUpdateStore.getState();
  // The frame checks for updates at mount; no test reaches the release server.
  const fetchMock = vi.fn<typeof fetch>(async () => new Response("", { status: 404 }));
  beforeEach(() => vi.stubGlobal("fetch", fetchMock));
  afterEach(() => {
    useUIStore.setState(initial, true);
    useUpdateStore.setState(initialUpdates, true);
    vi.unstubAllGlobals();
    fetchMock.mockClear();
  });

  it("toggles the sidebar with Ctrl+B from a text field and persists it", async () => {
    const user = userEvent.setup();
    const { prefs } = renderShell();
    await waitFor(() => expect(useUIStore.getState().hydrated).toBe(true));
    const sidebar = screen.getByRole("complementary", { name: "Sidebar" });
    expect(screen.getByRole("button", { name: "Hide sidebar" })).toHaveAttribute("aria-pressed", "true");

    await user.click(screen.getByRole("textbox", { name: "Message" }));
    await user.keyboard("{Control>}b{/Control}");
    expect(sidebar).not.toBeVisible();
    expect(sidebar).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Show sidebar" })).toHaveAttribute("title", "Show sidebar (Ctrl+B)");
    await waitFor(() => expect(prefs.saved).toEqual({ "ui.sidebarCollapsed": true }));

    await user.click(screen.getByRole("button", { name: "Show sidebar" }));
    expect(sidebar).toBeVisible();
  });

  it("leaves the sidebar expanded when the stored value is the string true", async () => {
    renderShell({ "ui.sidebarCollapsed": "true" });
    await waitFor(() => expect(useUIStore.getState().hydrated).toBe(true));
    expect(screen.getByRole("complementary", { name: "Sidebar" })).toBeVisible();
  });

  it("switches views and the palette with the shortcuts, and ignores other modifiers", async () => {
    const user = userEvent.setup();
    renderShell();
    const view = () => useUIStore.getState().mainView;

    await user.keyboard("{Control>}2{/Control}");
    expect(view()).toBe("operations");
    await user.keyboard("{Meta>}4{/Meta}");
    expect(view()).toBe("todos");
    await user.keyboard("{Control>}3{/Control}");
    expect(view()).toBe("library");
    await user.keyboard("{Control>}1{/Control}");
    expect(view()).toBe("chat");

    useUIStore.setState({ mainView: "settings" });
    await user.keyboard("{Control>}l{/Control}");
    expect(view()).toBe("library");
    await user.keyboard("{Control>}l{/Control}");
    expect(view()).toBe("chat");

    await user.keyboard("{Control>}k{/Control}");
    expect(screen.getByRole("dialog", { name: "Command palette" })).toBeInTheDocument();
    await user.keyboard("{Control>}k{/Control}");
    expect(screen.queryByRole("dialog", { name: "Command palette" })).not.toBeInTheDocument();

    await user.keyboard("{Control>}{Shift>}B{/Shift}{/Control}");
    await user.keyboard("{Control>}{Alt>}1{/Alt}{/Control}");
    await user.keyboard("b");
    expect(useUIStore.getState()).toMatchObject({ sidebarCollapsed: false, mainView: "chat" });
  });

  it("opens the phone app dialog from its badge and drops the marker once seen", async () => {
    const user = userEvent.setup();
    window.localStorage.removeItem("ui.mobilePromoSeen");
    renderShell();
    const badge = screen.getByRole("button", { name: "Kestrovale on your phone" });
    expect(badge).toHaveTextContent("?");

    await user.click(badge);
    expect(screen.getByRole("dialog", { name: "Kestrovale Mobile" })).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "Kestrovale Mobile" })).not.toBeInTheDocument();
    expect(window.localStorage.getItem("ui.mobilePromoSeen")).toBe("1");
    expect(badge).not.toHaveTextContent("?");
  });

  it("checks for updates at mount and puts the update badge left of the phone badge", async () => {
    const user = userEvent.setup();
    fetchMock.mockResolvedValueOnce(new Response(JSON.stringify(manifestOf("0.2.0"))));
    renderShell();
    const badge = await screen.findByRole("button", { name: "Update available — v0.2.0" });
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(badge.nextElementSibling).toBe(screen.getByRole("button", { name: "Kestrovale on your phone" }));
    expect(screen.getByRole("status")).toHaveTextContent("Kestrovale 0.2.0 available");

    await user.click(badge);
    expect(screen.getByRole("dialog", { name: "Update available" })).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Remind me later" }));
    expect(screen.queryByRole("dialog", { name: "Update available" })).not.toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: "View update" }));
    expect(screen.getByRole("dialog", { name: "Update available" })).toBeInTheDocument();
  });
});
