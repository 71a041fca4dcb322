import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useCapabilityStore } from "../../stores/capability-store";
import { useMcpManagerStore, type McpServerEntry } from "../../stores/mcp-manager-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { McpManagerPanel } from "./McpManagerPanel";

let bridge: FakeBridge;
let sendFailure: string | null;

const frames = () =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as { type: string; requestId: string; data: unknown });
const requestsOf = (type: string) => frames().filter((f) => f.type === type);

function negotiate(client: Record<string, boolean>, role: Record<string, boolean> = {}): void {
  useCapabilityStore.getState().hydrate({ capabilities: [], features: { global: {}, role, client } });
}

function server(overrides: Partial<McpServerEntry> = {}): McpServerEntry {
  return {
    id: "s1",
    displayName: "One",
    command: "npx",
    args: ["-y", "one"],
    status: "stopped",
    installedAt: 0,
    tools: [],
    ...overrides,
  };
}

beforeEach(() => {
  sendFailure = null;
  bridge = installFakeBridge((cmd) => {
    if (cmd === "ws_send" && sendFailure !== null) throw sendFailure;
    return null;
  });
});

afterEach(() => {
  useCapabilityStore.getState().reset();
  useMcpManagerStore.getState().reset();
});

describe("panel states", () => {
  it("waits for the capability handshake and asks nothing", () => {
    render(<McpManagerPanel />);
    expect(screen.getByText("Waiting for capability handshake…")).toBeInTheDocument();
    expect(frames()).toEqual([]);
  });

  it.each([
    ["the role offers it", { workspace_mcp: true }, false],
    ["the role lacks it too", {}, true],
  ])("without client MCP it is unsupported; when %s", (_, role, contractLine) => {
    negotiate({ mcp: false, preview: true }, role);
    render(<McpManagerPanel />);
    const box = screen.getByTestId("mcp-manager-unavailable");
    expect(within(box).getByText("Unsupported on Desktop")).toBeInTheDocument();
    expect(within(box).queryByText("MCP is not part of the Desktop runtime contract for this client.") !== null).toBe(
      contractLine,
    );
    expect(screen.getByText("Server lifecycle")).toBeInTheDocument();
    expect(frames()).toEqual([]);
  });

  it("enabled with no servers asks for the lists once and shows the empty marketplace", async () => {
    negotiate({ workspace_mcp: true });
    render(<McpManagerPanel />);
    expect(screen.getByTestId("mcp-manager-empty")).toBeInTheDocument();
    expect(screen.queryByTestId("mcp-manager-server")).toBeNull();
    expect(screen.getByText("No marketplace servers available for this account.")).toBeInTheDocument();
    await waitFor(() => expect(frames().map((f) => f.type)).toHaveLength(2));
    expect(frames().map((f) => f.type)).toEqual(["mcp_discovery.get_installed", "mcp_discovery.get_available"]);
  });

  it("asks again when MCP is negotiated after the panel is shown, and shows a failed ask in the banner", async () => {
    sendFailure = "not connected";
    render(<McpManagerPanel />);
    negotiate({ mcp: true });
    expect(await screen.findByRole("alert")).toHaveTextContent("not connected");
    expect(requestsOf("mcp_discovery.get_installed")).toHaveLength(1);
  });
});

describe("server rows", () => {
  it("offers Stop for a starting server, asks the gateway to disable it and holds both buttons", async () => {
    negotiate({ mcp: true });
    useMcpManagerStore.getState().upsert(server({ status: "starting" }));
    useMcpManagerStore.getState().setError("old failure");
    render(<McpManagerPanel />);
    const row = screen.getByTestId("mcp-manager-server");
    expect(row).toHaveAttribute("data-status", "starting");
    expect(within(row).getByText("npx -y one")).toBeInTheDocument();
    const stop = within(row).getByRole("button", { name: "Stop" });
    expect(stop).toHaveAttribute("title", "Stop One");

    await userEvent.click(stop);
    expect(requestsOf("mcp_discovery.toggle_server")).toEqual([
      {
        type: "mcp_discovery.toggle_server",
        requestId: expect.stringMatching(/^desktop-mcp-toggle-s1-\d+$/) as unknown as string,
        data: { serverId: "s1", enabled: false },
      },
    ]);
    expect(stop).toBeDisabled();
    expect(within(row).getByRole("button", { name: "Uninstall" })).toBeDisabled();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["stopped", "Start", true],
    ["failed", "Start", true],
    ["running", "Stop", false],
  ] as const)("a %s server's toggle reads %s and asks for enabled %s", async (status, label, enabled) => {
    negotiate({ mcp: true });
    useMcpManagerStore.getState().upsert(server({ status, lastFailureReason: "exit 1" }));
    render(<McpManagerPanel />);
    await userEvent.click(screen.getByRole("button", { name: label }));
    expect(requestsOf("mcp_discovery.toggle_server").map((f) => f.data)).toEqual([{ serverId: "s1", enabled }]);
    expect(screen.queryByText("exit 1") !== null).toBe(status === "failed");
  });

  it("shows the first 6 of 8 tools as approval-gated chips", () => {
    negotiate({ mcp: true });
    const tools = Array.from({ length: 8 }, (_, i) => ({ name: `t${i}`, requiresApproval: true }));
    useMcpManagerStore.getState().upsert(server({ status: "running", tools }));
    render(<McpManagerPanel />);
    const chips = screen.getAllByTestId("mcp-manager-tool");
    expect(chips.map((chip) => chip.textContent)).toEqual(["t0", "t1", "t2", "t3", "t4", "t5"]);
    for (const chip of chips) {
      expect(chip).toHaveAttribute("title", "Requires Desktop user approval before dispatch");
      expect(chip).toHaveAttribute("data-requires-approval", "true");
    }
  });

  it("uninstalls, and gives the buttons back with the failure when the request cannot be sent", async () => {
    negotiate({ mcp: true });
    useMcpManagerStore.getState().upsert(server());
    render(<McpManagerPanel />);
    await waitFor(() => expect(requestsOf("mcp_discovery.get_available")).toHaveLength(1));
    sendFailure = "not connected";
    await userEvent.click(screen.getByTitle("Uninstall One"));
    expect(requestsOf("mcp_discovery.uninstall").map((f) => f.data)).toEqual([{ serverId: "s1" }]);
    expect(await screen.findByRole("alert")).toHaveTextContent("not connected");
    expect(screen.getByTitle("Uninstall One")).toBeEnabled();
    expect(useMcpManagerStore.getState().busyServerIds).toEqual([]);
  });
});

describe("marketplace", () => {
  it("lists at most 6 servers with their tool counts, installs one and refreshes the lists", async () => {
    negotiate({ mcp: true });
    useMcpManagerStore
      .getState()
      .setAvailable([
        { id: "github", displayName: "GitHub", description: "Repos", command: "docker", toolCount: 12 },
        ...Array.from({ length: 6 }, (_, i) => ({ id: `m${i}`, displayName: `M${i}` })),
      ]);
    render(<McpManagerPanel />);
    expect(screen.getAllByRole("button", { name: "Install" })).toHaveLength(6);
    const github = screen.getByRole("listitem", { name: "GitHub" });
    expect(within(github).getByText("12 tools")).toBeInTheDocument();
    expect(within(github).getByText("docker")).toBeInTheDocument();
    expect(within(screen.getByRole("listitem", { name: "M0" })).getByText("0 tools")).toBeInTheDocument();

    await userEvent.click(screen.getByTitle("Install GitHub"));
    expect(requestsOf("mcp_discovery.install").map((f) => f.data)).toEqual([{ serverId: "github" }]);
    expect(screen.getByTitle("Install GitHub")).toBeDisabled();

    await userEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(requestsOf("mcp_discovery.get_available")).toHaveLength(2));
  });
});

describe("custom server form", () => {
  async function fill(field: string, text: string): Promise<void> {
    const input = screen.getByRole("textbox", { name: field });
    await userEvent.clear(input);
    await userEvent.click(input);
    await userEvent.paste(text);
  }

  async function openForm(): Promise<void> {
    negotiate({ mcp: true });
    render(<McpManagerPanel />);
    await waitFor(() => expect(requestsOf("mcp_discovery.get_available")).toHaveLength(1));
    await userEvent.click(screen.getByRole("button", { name: "Custom server" }));
    await fill("Server id", "s2");
  }

  const parserMessage = (text: string) => {
    try {
      JSON.parse(text);
    } catch (failure) {
      return (failure as Error).message;
    }
    throw new Error("expected a parse failure");
  };

  it.each([
    ["args that are not JSON", "npx", "{}", parserMessage("npx")],
    ["args that are not strings", "[1]", "{}", "Args must be a JSON string array."],
    ["env that is a list", "[]", "[]", "Env must be a JSON object."],
  ])("refuses %s and sends nothing", async (_, args, env, message) => {
    await openForm();
    await fill("Args", args);
    await fill("Env", env);
    await userEvent.click(screen.getByRole("button", { name: "Add and start" }));
    expect(screen.getByText(message)).toBeInTheDocument();
    expect(requestsOf("mcp.custom.add")).toEqual([]);
  });

  it("adds a local server with its env values as text and stays open with its values", async () => {
    await openForm();
    await fill("Args", "npx");
    await userEvent.click(screen.getByRole("button", { name: "Add and start" }));
    await fill("Args", "[]");
    await fill("Env", '{"N":1}');
    await userEvent.click(screen.getByRole("button", { name: "Add and start" }));

    expect(requestsOf("mcp.custom.add")).toEqual([
      {
        type: "mcp.custom.add",
        requestId: expect.stringMatching(/^desktop-mcp-custom-s2-\d+$/) as unknown as string,
        data: {
          serverId: "s2",
          config: {
            serverId: "s2",
            command: "npx",
            args: [],
            env: { N: "1" },
            source: "local",
            localApprovalGranted: true,
          },
        },
      },
    ]);
    const sent = requestsOf("mcp.custom.add")[0]?.data as { config: object };
    expect(Object.keys(sent.config)).toEqual(["serverId", "command", "args", "env", "source", "localApprovalGranted"]);
    expect(screen.queryByText(parserMessage("npx"))).toBeNull();
    expect(screen.getByRole("textbox", { name: "Env" })).toHaveValue('{"N":1}');
    expect(screen.getByRole("textbox", { name: "Command" })).toHaveValue("npx");

    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.getByRole("button", { name: "Custom server" })).toBeInTheDocument();
  });
});
