import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useCapabilityStore } from "../../stores/capability-store";
import { useProviderStore } from "../../stores/provider-store";
import { useSessionStore } from "../../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { ModeSwitcher } from "./ModeSwitcher";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
  useSessionStore.setState({ runtimeSessionId: "runtime-1", workspace: { path: "/work/app", name: "app" } });
});

afterEach(() => {
  useSessionStore.getState().reset();
  useCapabilityStore.getState().reset();
  useProviderStore.getState().reset();
  vi.restoreAllMocks();
});

describe("ModeSwitcher", () => {
  it("switches on a click, asking the page's confirm before discarding a plan", async () => {
    const user = userEvent.setup();
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(true);
    useSessionStore.setState({ pendingPlan: true });
    render(<ModeSwitcher />);
    expect(screen.getByRole("radio", { name: "Chat" })).toHaveAttribute("aria-checked", "true");
    await user.click(screen.getByRole("radio", { name: "Agent" }));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("radio", { name: "Agent" })).toHaveAttribute("aria-checked", "true");
  });

  it("falls back to Chat when the folder closes, keeping the permission mode and sending nothing", () => {
    useSessionStore.setState({ currentMode: "agent", permissionMode: "ask" });
    render(<ModeSwitcher />);
    act(() => useSessionStore.setState({ workspace: null }));
    expect(useSessionStore.getState()).toMatchObject({ currentMode: "aiChat", permissionMode: "ask" });
    expect(screen.getByRole("radio", { name: "Agent" })).toBeDisabled();
    expect(screen.getByRole("radio", { name: "Agent" })).toHaveAttribute(
      "title",
      "Agent mode requires an open folder and an active desktop runtime.",
    );
    expect(screen.getByText("Agent mode requires an open folder and an active desktop runtime.")).toBeInTheDocument();
    expect(bridge.calls.filter((c) => c.cmd === "ws_send")).toEqual([]);
  });

  it("falls back from Agent for a model without tool calling and shows why", () => {
    useSessionStore.setState({ currentMode: "agent" });
    render(<ModeSwitcher />);
    act(() =>
      useProviderStore.setState({
        hydrated: true,
        providers: [
          { provider: "perplexity", displayName: "Perplexity", isEnabled: true, defaultModel: "sonar", models: [] },
        ],
        selectedProvider: "perplexity",
        selectedModel: "sonar",
      }),
    );
    expect(useSessionStore.getState().currentMode).toBe("aiChat");
    expect(screen.getByRole("note")).toHaveTextContent(
      'Agent mode is disabled for "sonar" (Perplexity) because the model does not support native tool calling.',
    );
  });

  it("disables Plan when the gateway's features leave it out", () => {
    render(<ModeSwitcher />);
    act(() =>
      useCapabilityStore
        .getState()
        .hydrate({ capabilities: [], features: { global: {}, role: {}, client: { cascade: true } } }),
    );
    expect(screen.getByRole("radio", { name: "Plan" })).toBeDisabled();
    expect(screen.getByRole("radio", { name: "Plan" })).toHaveAttribute(
      "title",
      "Plan mode is not enabled for this desktop workspace.",
    );
  });
});
