import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";

import { useUIStore } from "../stores/ui-store";
import { CommandPalette } from "./CommandPalette";

const selected = () => screen.getByRole("option", { selected: true });

describe("CommandPalette", () => {
  const initial = useUIStore.getState();
  afterEach(() => useUIStore.setState(initial, true));

  it("wraps the highlight, runs the entry on Enter and closes", async () => {
    const user = userEvent.setup();
    useUIStore.setState({ commandPaletteOpen: true });
    render(<CommandPalette />);
    const input = screen.getByPlaceholderText("Run a command...");
    expect(input).toHaveFocus();
    expect(screen.getAllByRole("option")).toHaveLength(10);
    expect(selected()).toHaveTextContent("Go to Chat");

    await user.keyboard("{ArrowUp}");
    expect(selected()).toHaveTextContent("Toggle sidebar");
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(selected()).toHaveTextContent("Go to Agents");

    await user.keyboard("{Enter}");
    expect(useUIStore.getState()).toMatchObject({ mainView: "operations", commandPaletteOpen: false });
  });

  it("shows no matches, ignores Enter then, and starts afresh when reopened", async () => {
    const user = userEvent.setup();
    useUIStore.setState({ commandPaletteOpen: true });
    render(<CommandPalette />);
    await user.keyboard("todos{ArrowDown}");
    expect(screen.getAllByRole("option")).toHaveLength(1);
    await user.keyboard("zzz");
    expect(screen.getByText("No matches.")).toBeInTheDocument();
    await user.keyboard("{Enter}");
    expect(useUIStore.getState()).toMatchObject({ mainView: "chat", commandPaletteOpen: true });
    await user.keyboard("{Escape}");
    expect(useUIStore.getState().commandPaletteOpen).toBe(false);

    act(() => useUIStore.getState().openCommandPalette());
    expect(screen.getByPlaceholderText("Run a command...")).toHaveValue("");
    expect(selected()).toHaveTextContent("Go to Chat");
  });

  it("runs an entry on a press and closes on a click on the backdrop only", async () => {
    const user = userEvent.setup();
    useUIStore.setState({ commandPaletteOpen: true });
    render(<CommandPalette />);
    await user.click(screen.getByPlaceholderText("Run a command..."));
    expect(useUIStore.getState().commandPaletteOpen).toBe(true);
    await user.click(screen.getByRole("dialog", { name: "Command palette" }));
    expect(useUIStore.getState().commandPaletteOpen).toBe(false);

    act(() => useUIStore.getState().openCommandPalette());
    await user.click(screen.getByText("Go to Library"));
    expect(useUIStore.getState()).toMatchObject({ mainView: "library", commandPaletteOpen: false });
  });
});
