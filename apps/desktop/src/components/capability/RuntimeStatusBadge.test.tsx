import { render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { useCapabilityStore } from "../../stores/capability-store";
import { useConnectionStore, type ConnectionStatus } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { RuntimeStatusBadge } from "./RuntimeStatusBadge";
import { SystemSnapshot } from "./SystemSnapshot";

afterEach(() => {
  useConnectionStore.getState().reset();
  useSessionStore.getState().reset();
  useCapabilityStore.getState().reset();
});

/** The value shown beside a row's label inside `section`. */
const row = (section: HTMLElement, label: string) =>
  within(section).getByText(label, { selector: "dt" }).nextElementSibling?.textContent;

function setLink(status: ConnectionStatus, runtimeId: string | null, lastError: string | null = null) {
  useConnectionStore.setState({ status, runtimeState: runtimeId === null ? "idle" : "ready", lastError });
  useSessionStore.setState({ runtimeSessionId: runtimeId });
}

describe("RuntimeStatusBadge", () => {
  it.each([
    ["connected with a runtime", "connected", "r1", null, "Standalone", "Online", "Ready"],
    [
      "connected without a runtime id",
      "connected",
      null,
      null,
      "Connecting desktop…",
      "Online",
      "Waiting for runtime handshake",
    ],
    ["disconnected", "disconnected", null, null, "Desktop disconnected", "Offline", "Not ready yet"],
    ["disconnected after an error", "disconnected", null, "boom", "Gateway error", "Error", "Not ready yet"],
    ["reconnecting", "reconnecting", null, null, "Connecting to gateway…", "Reconnecting…", "Not ready yet"],
  ] as const)("%s", (_name, status, runtimeId, error, headline, gateway, runtime) => {
    setLink(status, runtimeId, error);
    useCapabilityStore.getState().hydrate({ capabilities: ["chat"] });
    render(<RuntimeStatusBadge />);
    const section = screen.getByRole("region", { name: "Desktop status" });
    expect(section).toHaveTextContent(`Desktop${headline}`);
    expect(row(section, "Gateway")).toBe(gateway);
    expect(row(section, "Workspace runtime")).toBe(runtime);
    if (runtimeId === null) expect(within(section).queryByText("Session")).toBeNull();
    else expect(row(section, "Session")).toBe(runtimeId);
  });

  it("waits for the capabilities once the runtime is ready", () => {
    setLink("connected", "r1");
    render(<RuntimeStatusBadge />);
    const section = screen.getByRole("region", { name: "Desktop status" });
    expect(row(section, "Workspace runtime")).toBe("Hydrating capabilities…");
    expect(section).toHaveTextContent("Connecting desktop…");
  });
});

describe("SystemSnapshot", () => {
  it("shows the link, runtime, conversation and target session as they stand", () => {
    useConnectionStore.setState({ status: "reconnecting", runtimeState: "awaiting_handshake" });
    render(<SystemSnapshot />);
    const section = screen.getByRole("region", { name: "System snapshot" });
    expect(row(section, "Gateway")).toBe("Reconnecting");
    expect(row(section, "Workspace runtime")).toBe("Awaiting handshake");
    expect(row(section, "Conversation")).toBe("New conversation");
    expect(row(section, "Target session")).toBe("Waiting for hello_ack");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("names the conversation and session, and puts the last error in an alert box", () => {
    setLink("disconnected", null, "boom");
    useSessionStore.setState({ conversationId: "c1", runtimeSessionId: "r1" });
    render(<SystemSnapshot />);
    const section = screen.getByRole("region", { name: "System snapshot" });
    expect(row(section, "Gateway")).toBe("Disconnected");
    expect(within(section).getByText("Disconnected").previousElementSibling).toHaveAttribute("data-tone", "error");
    expect(row(section, "Workspace runtime")).toBe("Not ready");
    expect(row(section, "Conversation")).toBe("c1");
    expect(row(section, "Target session")).toBe("r1");
    expect(screen.getByRole("alert")).toHaveTextContent("boom");
  });
});
