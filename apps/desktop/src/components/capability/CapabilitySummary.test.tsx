import { render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { useCapabilityStore } from "../../stores/capability-store";
import { CapabilitySummary } from "./CapabilitySummary";
import { UnavailablePanelsStrip } from "./UnavailablePanelsStrip";

afterEach(() => useCapabilityStore.getState().reset());

const hydrate = (role: Record<string, boolean>, client: Record<string, boolean>) =>
  useCapabilityStore.getState().hydrate({ capabilities: [], features: { global: {}, role, client } });

const pills = (group: string) =>
  within(screen.getByRole("group", { name: group }))
    .queryAllByRole("listitem")
    .map((li) => li.textContent);

describe("CapabilitySummary", () => {
  it("waits for the handshake, and still tells the tool support", () => {
    render(<CapabilitySummary />);
    expect(screen.getByText("Waiting for capability handshake…")).toBeInTheDocument();
    expect(screen.getByText("22 local tools wired")).toBeInTheDocument();
  });

  it("sorts the role's capabilities into active, on the plan, and unsupported", () => {
    hydrate({ tdd: false, mcp: true, chat: true }, { chat: true });
    render(<CapabilitySummary />);
    expect(screen.getByText("1 active · 2 inactive")).toBeInTheDocument();
    expect(pills("Active on Desktop")).toEqual(["Chat"]);
    expect(pills("On your plan · not on Desktop")).toEqual(["MCP"]);
    expect(pills("Unsupported on Desktop")).toEqual(["TDD"]);
    const tdd = screen.getByText("TDD");
    expect(tdd).toHaveClass("line-through");
    expect(tdd).toHaveAttribute("title", "Not available on Desktop");
    // Every probe tool runs on this desktop, so no reason is listed.
    expect(screen.getByText("22 local tools wired").parentElement?.querySelector("ul")).toBeNull();
  });

  it("says so when the gateway reported no capabilities, and when none is active", () => {
    hydrate({}, {});
    const { unmount } = render(<CapabilitySummary />);
    expect(screen.getByText("No capabilities reported by gateway.")).toBeInTheDocument();
    unmount();
    hydrate({ mcp: true }, {});
    render(<CapabilitySummary />);
    expect(screen.getByText("No capabilities active yet.")).toBeInTheDocument();
    expect(screen.queryByRole("group", { name: "Unsupported on Desktop" })).toBeNull();
  });
});

describe("UnavailablePanelsStrip", () => {
  it("waits for the handshake", () => {
    render(<UnavailablePanelsStrip />);
    expect(screen.getByText("Waiting for capability handshake…")).toBeInTheDocument();
  });

  it("marks the surfaces this desktop runs, and says why the others do not run", () => {
    hydrate({ mcp: true }, { terminal: true });
    render(<UnavailablePanelsStrip />);
    const entry = (title: string) => within(screen.getByRole("listitem", { name: title }));
    expect(entry("Terminal").getByText("Active")).toHaveAttribute("title", "Active on this Desktop session");
    expect(entry("Terminal").getByText("Run and stream shell commands in the workspace")).toBeInTheDocument();
    expect(entry("MCP").getByText("Unsupported on Desktop")).toHaveAttribute(
      "title",
      "Allowed by your plan. Not wired up in Desktop yet.",
    );
    expect(entry("Browser").getByText("Unsupported on Desktop")).toHaveAttribute("title", "Not available on Desktop.");
    expect(
      entry("File Diff").getByText("File diff requires a Desktop build that advertises file_diff and workspace_git."),
    ).toBeInTheDocument();
  });
});
