import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";

import { useCapabilityStore } from "../../stores/capability-store";
import { useConnectionStore } from "../../stores/connection-store";
import { usePreviewStore } from "../../stores/preview-store";
import { installFakeBridge } from "../../test/fake-bridge";
import type { PreviewDetectedPort, PreviewTunnelInfo } from "../../types/native-ipc";
import { OperationsCenter } from "./OperationsCenter";
import { PreviewRuntimePanel } from "./PreviewRuntimePanel";

const URL = "https://quiet-river-1234.trycloudflare.com";

const detected = (port: number, extra: Partial<PreviewDetectedPort> = {}): PreviewDetectedPort => ({
  port,
  name: `server ${port}`,
  status: "running",
  ...extra,
});
const tunnel = (port: number, url = URL): PreviewTunnelInfo => ({ port, url, status: "active", startedAt: "t" });

const row = (port: number) => screen.getByRole("listitem", { name: `Port ${port}` });

afterEach(() => {
  vi.restoreAllMocks();
  usePreviewStore.getState().reset();
  useConnectionStore.getState().reset();
  useCapabilityStore.getState().reset();
});

describe("preview runtime panel", () => {
  it.each([
    [{ preview: true }, "Client surface active"],
    [{ preview: false }, "Runtime only"],
    [{}, "Runtime only"],
  ])("with client features %j the note reads %s", (client, note) => {
    useCapabilityStore.getState().hydrate({ capabilities: [], features: { global: {}, role: {}, client } });
    render(<PreviewRuntimePanel />);
    expect(within(screen.getByRole("region", { name: "Preview runtime" })).getByText(note)).toBeInTheDocument();
  });

  it("shows an empty state with no ports", () => {
    render(<PreviewRuntimePanel />);
    expect(screen.getByText("No detected ports yet")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Stop all" })).toBeDisabled();
  });

  it("shows the first 6 of 8 ports, what serves each, and a row for a tunnel on an unlisted port", () => {
    usePreviewStore.setState({
      ports: [
        detected(3000, { framework: "Next.js", title: "Home" }),
        detected(3001, { title: "Storybook" }),
        detected(3002),
        ...[4000, 4001, 4002, 4003, 4004].map((p) => detected(p)),
      ],
      tunnels: [tunnel(9000, "https://far.example"), tunnel(3000)],
    });
    render(<PreviewRuntimePanel />);
    const rows = within(screen.getByRole("list", { name: "Preview ports" })).getAllByRole("listitem");
    expect(rows.map((r) => r.getAttribute("aria-label"))).toEqual([
      "Port 3000",
      "Port 3001",
      "Port 3002",
      "Port 4000",
      "Port 4001",
      "Port 4002",
      "Port 9000",
    ]);
    expect(within(row(3000)).getByText("Next.js")).toBeInTheDocument();
    expect(within(row(3001)).getByText("Storybook")).toBeInTheDocument();
    expect(within(row(3002)).getByText("Local preview server")).toBeInTheDocument();
    expect(within(row(3000)).getByRole("link", { name: URL })).toBeInTheDocument();
    expect(row(3000).querySelector("[data-tone]")).toHaveAttribute("data-tone", "ready");
    expect(row(3002).querySelector("[data-tone]")).toHaveAttribute("data-tone", "idle");
    expect(within(row(3002)).getByRole("button", { name: "Start tunnel" })).toBeEnabled();
    expect(within(row(9000)).getByText(":9000")).toBeInTheDocument();
    expect(within(row(9000)).getByRole("link", { name: "https://far.example" })).toBeInTheDocument();
    expect(within(row(9000)).getByRole("button", { name: "Open" })).toBeInTheDocument();
    expect(within(row(9000)).getByRole("button", { name: "Stop" })).toBeInTheDocument();
  });

  it("shows the 3 newest progress entries with their stage and percent", () => {
    const store = usePreviewStore.getState();
    store.recordProgress(4000, "error", "older entry", 100);
    store.recordProgress(3000, "starting", "Starting Desktop preview tunnel", 50);
    store.recordProgress(5000, "checking", "Checking");
    store.recordProgress(3000, "active", "Desktop preview tunnel is live", 100);
    render(<PreviewRuntimePanel />);
    const items = within(screen.getByRole("region", { name: "Tunnel progress" })).getAllByRole("listitem");
    expect(items.map((i) => i.textContent)).toEqual([
      "Port 3000: Desktop preview tunnel is liveactive 100%",
      "Port 5000: Checkingchecking",
      "Port 3000: Starting Desktop preview tunnelstarting 50%",
    ]);
    expect(within(items[0]!).getByText("active 100%")).toHaveClass("text-emerald-400");
  });

  it("reads Scanning... and stays disabled while a scan runs, then lists the scanned port", async () => {
    let finishScan: (value: unknown) => void = () => {};
    installFakeBridge((cmd) =>
      cmd === "preview_scan_ports" ? new Promise((resolve) => (finishScan = resolve)) : null,
    );
    render(<PreviewRuntimePanel />);
    await userEvent.click(screen.getByRole("button", { name: "Scan ports" }));
    expect(screen.getByRole("button", { name: "Scanning..." })).toBeDisabled();
    finishScan({ ports: [detected(5500)], localIp: "10.0.0.2", hostname: "box", timestamp: "2026-01-01T10:00:00Z" });
    expect(await screen.findByRole("button", { name: "Scan ports" })).toBeEnabled();
    expect(within(row(5500)).getByText("Local preview server")).toBeInTheDocument();
    expect(screen.getByText(/^Last scan /)).toBeInTheDocument();
  });

  it("starts and stops a tunnel from a port's row and shows a failure in the error box", async () => {
    let answer: unknown = { success: true, tunnel: tunnel(5500) };
    const bridge = installFakeBridge((cmd) =>
      cmd === "preview_start_tunnel" ? answer : cmd === "preview_stop_tunnel",
    );
    usePreviewStore.setState({ ports: [detected(5500)] });
    render(<PreviewRuntimePanel />);
    await userEvent.click(within(row(5500)).getByRole("button", { name: "Start tunnel" }));
    expect(await within(row(5500)).findByRole("link", { name: URL })).toBeInTheDocument();
    expect(bridge.calls.at(-1)).toEqual({ cmd: "preview_start_tunnel", args: { port: 5500, localApproval: true } });

    await userEvent.click(within(row(5500)).getByRole("button", { name: "Stop" }));
    expect(await within(row(5500)).findByRole("button", { name: "Start tunnel" })).toBeInTheDocument();
    expect(within(row(5500)).queryByRole("link")).toBeNull();

    answer = { success: false, error: "cloudflared exited" };
    await userEvent.click(within(row(5500)).getByRole("button", { name: "Start tunnel" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("cloudflared exited");
  });

  it("opens a tunnel's address through the shell's opener from the link and the Open button", async () => {
    const bridge = installFakeBridge();
    usePreviewStore.setState({ tunnels: [tunnel(9000)] });
    render(<PreviewRuntimePanel />);
    await userEvent.click(within(row(9000)).getByRole("link", { name: URL }));
    await userEvent.click(within(row(9000)).getByRole("button", { name: "Open" }));
    expect(bridge.calls).toEqual([
      { cmd: "plugin:opener|open_url", args: { url: URL } },
      { cmd: "plugin:opener|open_url", args: { url: URL } },
    ]);
  });
});

describe("preview tunnels counter", () => {
  it("counts the stored tunnels and jumps to the preview panel", async () => {
    installFakeBridge();
    const scrolled: Element[] = [];
    // The test page has no layout, so it has no scrolling either: record what would scroll.
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    onTestFinished(() => {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    });
    usePreviewStore.setState({ tunnels: [tunnel(3000), tunnel(9000)] });
    render(<OperationsCenter />);
    const summary = screen.getByRole("region", { name: "Operation summary" });
    const counter = within(summary).getByRole("button", { name: /Preview tunnels/ });
    expect(counter).toHaveTextContent("Preview tunnels2");
    await userEvent.click(counter);
    expect(scrolled).toEqual([screen.getByRole("region", { name: "Preview runtime" })]);
  });
});
