import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { forgetCustomModesRequestForTesting } from "../../lib/custom-modes-actions";
import { useConnectionStore } from "../../stores/connection-store";
import { useCustomModesStore } from "../../stores/custom-modes-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { CustomModesPanel } from "./CustomModesPanel";

let bridge: FakeBridge;
let refuse: boolean;

const sent = () =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as { type: string; data: unknown });

const userMode = {
  id: "m1",
  name: "Reviewer",
  icon: "eye",
  description: "",
  systemPrompt: "Review.",
  allowedTools: [],
  deniedTools: [],
  autoApprove: [],
  isBuiltIn: false,
  isPublic: false,
};

beforeEach(() => {
  refuse = false;
  bridge = installFakeBridge((cmd) => {
    if (cmd === "ws_send" && refuse) throw "ws not connected";
    return null;
  });
});

afterEach(() => {
  forgetCustomModesRequestForTesting();
  useConnectionStore.getState().reset();
  useCustomModesStore.getState().reset();
  vi.restoreAllMocks();
});

describe("CustomModesPanel", () => {
  it("asks for the list once per connection and again after a reconnect", async () => {
    useConnectionStore.setState({ status: "connected" });
    const { unmount } = render(<CustomModesPanel />);
    unmount();
    render(<CustomModesPanel />);
    expect(sent()).toEqual([{ type: "mode.list", data: {} }]);
    act(() => useConnectionStore.setState({ status: "reconnecting" }));
    act(() => useConnectionStore.setState({ status: "connected" }));
    await waitFor(() => expect(sent()).toHaveLength(2));
  });

  it("shows the fixed text when the list cannot be asked for", async () => {
    refuse = true;
    useConnectionStore.setState({ status: "connected" });
    render(<CustomModesPanel />);
    expect(await screen.findByText("Could not load custom modes.")).toBeInTheDocument();
    expect(useCustomModesStore.getState().loading).toBe(false);
  });

  it("lists the modes, switches to one, and deletes it after the page's confirm", async () => {
    const user = userEvent.setup();
    useConnectionStore.setState({ status: "connected" });
    render(<CustomModesPanel />);
    act(() =>
      useCustomModesStore.getState().replaceModes([userMode, { ...userMode, id: "b1", name: "Base", isBuiltIn: true }]),
    );
    const select = screen.getByRole("combobox", { name: "Custom mode" });
    expect(
      within(select)
        .getAllByRole("option")
        .map((o) => o.textContent),
    ).toEqual(["Default behavior", "Reviewer", "Base (built-in)"]);
    await user.selectOptions(select, "m1");
    expect(sent().at(-1)).toEqual({ type: "mode.switch", data: { modeId: "m1" } });
    act(() => useCustomModesStore.getState().activateMode(userMode));
    expect(screen.getByText("Reviewer: Custom behavior override active for Chat and Agent.")).toBeInTheDocument();
    expect(screen.getByText("User mode · Private")).toBeInTheDocument();

    const confirm = vi.spyOn(window, "confirm").mockReturnValueOnce(false).mockReturnValueOnce(true);
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(sent().at(-1)?.type).toBe("mode.switch");
    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(confirm).toHaveBeenLastCalledWith('Delete "Reviewer"?');
    expect(sent().at(-1)).toEqual({ type: "mode.delete", data: { modeId: "m1" } });
  });

  it("creates a mode from the editor, checking the temperature", async () => {
    const user = userEvent.setup();
    useConnectionStore.setState({ status: "connected" });
    render(<CustomModesPanel />);
    await user.click(screen.getByRole("button", { name: "New" }));
    const dialog = screen.getByRole("dialog", { name: "Create custom mode" });
    await user.type(within(dialog).getByRole("textbox", { name: "Name" }), "Reviewer");
    await user.type(within(dialog).getByRole("textbox", { name: "System prompt" }), "Review.");
    await user.type(within(dialog).getByRole("textbox", { name: "Temperature" }), "3");
    await user.click(within(dialog).getByRole("button", { name: "Create mode" }));
    expect(within(dialog).getByRole("alert")).toHaveTextContent("Temperature must be between 0 and 2.");
    await user.clear(within(dialog).getByRole("textbox", { name: "Temperature" }));
    expect(within(dialog).getByRole("alert")).toHaveTextContent("");
    await user.click(within(dialog).getByRole("button", { name: "Create mode" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    const create = sent().at(-1);
    expect(create?.type).toBe("mode.create");
    expect((create?.data as { mode: object }).mode).toEqual({
      name: "Reviewer",
      icon: "sparkles",
      description: "",
      systemPrompt: "Review.",
      allowedTools: [],
      deniedTools: [],
      autoApprove: [],
      isPublic: false,
    });
  });

  it("generates a draft and opens it for review", async () => {
    const user = userEvent.setup();
    useConnectionStore.setState({ status: "connected" });
    render(<CustomModesPanel />);
    await user.click(screen.getByRole("button", { name: "Generate" }));
    const generator = screen.getByRole("dialog", { name: "Generate custom mode" });
    await user.click(within(generator).getByRole("button", { name: "Generate draft" }));
    expect(within(generator).getByRole("alert")).toHaveTextContent("Describe the mode you want to generate.");
    await user.type(within(generator).getByRole("textbox", { name: "Mode description" }), "  careful reviewer ");
    await user.click(within(generator).getByRole("button", { name: "Generate draft" }));
    expect(sent().at(-1)).toEqual({ type: "mode.generate", data: { description: "careful reviewer" } });
    act(() =>
      useCustomModesStore
        .getState()
        .setGeneratedDraft({ ...userMode, name: "Careful", autoApprove: [] }, { inputTokens: 12, outputTokens: 34 }),
    );
    const review = screen.getByRole("dialog", { name: "Review AI-generated mode" });
    expect(review).toHaveTextContent("12 in / 34 out tokens.");
    await user.click(within(review).getByRole("button", { name: "Create generated mode" }));
    expect(sent().at(-1)?.type).toBe("mode.generate.confirm");
  });
});
