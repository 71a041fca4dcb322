import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";

import { useMobilePreviewStore } from "../../stores/mobile-preview-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { MobilePreviewWindow } from "./MobilePreviewWindow";

const R = "/w/app";

function openPage(query: string, answer?: (cmd: string) => unknown) {
  window.history.replaceState(null, "", `/mobile-preview?${query}`);
  const bridge = installFakeBridge(answer);
  page = render(<MobilePreviewWindow />);
  return bridge;
}
let page: ReturnType<typeof render>;

async function subscribed(bridge: FakeBridge, event: string): Promise<number> {
  let handler = 0;
  await waitFor(() => {
    const call = bridge.calls.find(
      (c) => c.cmd === "plugin:event|listen" && (c.args as { event: string }).event === event,
    );
    expect(call).toBeDefined();
    handler = (call!.args as { handler: number }).handler;
  });
  return handler;
}

async function events(bridge: FakeBridge) {
  const log = await subscribed(bridge, "mobile-preview:log");
  const lifecycle = await subscribed(bridge, "mobile-preview:lifecycle");
  return {
    line: (stream: string, line: string, projectRoot = R) =>
      act(() => bridge.fire(log, { event: "mobile-preview:log", id: 1, payload: { projectRoot, stream, line } })),
    phase: (payload: object) =>
      act(() =>
        bridge.fire(lifecycle, { event: "mobile-preview:lifecycle", id: 2, payload: { projectRoot: R, ...payload } }),
      ),
  };
}

const published = (bridge: FakeBridge) =>
  bridge.calls
    .filter((c) => c.cmd === "plugin:event|emit")
    .map((c) => c.args as { event: string; payload: { projectRoot: string; error: unknown } });

afterEach(() => {
  useMobilePreviewStore.setState(useMobilePreviewStore.getInitialState(), true);
  window.history.replaceState(null, "", "/");
});

describe("MobilePreviewWindow", () => {
  it.each(["", "&port=abc", "&port="])("waits for a started session without a usable port (%j)", async (port) => {
    const bridge = openPage(`workspacePath=%2Fw&projectRoot=%2Fw%2Fapp${port}&device=nokia`);
    const frame = screen.getByRole("region", { name: "iPhone 15 Pro preview frame" });
    expect(frame).toHaveStyle({ width: "393px", height: "852px" });
    expect(within(frame).getByText("Starting preview…")).toBeInTheDocument();
    for (const name of ["Reload", "Restart", "Clear cache"])
      expect(screen.getByRole("button", { name })).toBeDisabled();

    const send = await events(bridge);
    send.phase({ phase: "started", port: 19006 });
    expect(screen.getByText("Starting preview…")).toBeInTheDocument();
    send.phase({ phase: "started", port: 19006, pid: 42 });
    const app = screen.getByTitle("iPhone 15 Pro preview");
    expect(app).toHaveAttribute("src", "http://localhost:19006");
    expect(app).toHaveAttribute("sandbox", "allow-scripts allow-forms allow-pointer-lock allow-same-origin");
    expect(screen.getByRole("button", { name: "Restart" })).toBeEnabled();

    send.phase({ phase: "exited", exitCode: 1 });
    expect(screen.getByText("Starting preview…")).toBeInTheDocument();

    page.unmount();
    await waitFor(() => expect(bridge.callbacks.size).toBe(0));
  });

  it("frames the app at once from the address and shows a failed restart in the alert strip", async () => {
    openPage("workspacePath=%2Fw&projectRoot=%2Fw%2Fapp&port=19007&device=pixel-8", (cmd) =>
      cmd === "mobile_preview_restart" ? Promise.reject("no free TCP port in 19006-19036") : null,
    );
    expect(screen.getByTitle("Pixel 8 preview")).toHaveAttribute("src", "http://localhost:19007");
    expect(screen.getByRole("combobox", { name: "Device preset" })).toHaveValue("pixel-8");
    await userEvent.click(screen.getByRole("button", { name: "Restart" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("no free TCP port in 19006-19036");

    await userEvent.selectOptions(screen.getByRole("combobox", { name: "Device preset" }), "iPad mini (744×1133)");
    expect(screen.getByRole("region", { name: "iPad mini preview frame" })).toHaveStyle({ width: "744px" });
  });

  it("counts the console's streams and clears it while an open error block stays open", async () => {
    const bridge = openPage("workspacePath=%2Fw&projectRoot=%2Fw%2Fapp&port=19006");
    const send = await events(bridge);
    await userEvent.click(screen.getByRole("button", { name: "Toggle console" }));
    expect(screen.getByRole("button", { name: "Toggle console" })).toHaveAttribute("title", "Hide console");
    expect(screen.getByText("No console output yet. Logs appear here as Metro runs.")).toBeInTheDocument();

    send.line("stdout", "Metro waiting on exp://127.0.0.1:19006");
    send.line("stdout", "TypeError: printed on stdout");
    send.line("stderr", "TypeError: x is undefined");
    expect(screen.getByText("stdout 2 · stderr 1")).toBeInTheDocument();

    await userEvent.click(screen.getByRole("button", { name: "Clear console" }));
    expect(screen.getByText("stdout 0 · stderr 0")).toBeInTheDocument();
    send.line("stderr", "    at foo (a.js:1:2)");
    send.line("stderr", "  at bar (b.js:3:4)");
    send.line("stderr", "");
    await waitFor(() => expect(published(bridge)).toHaveLength(1));
    expect(published(bridge)[0]).toMatchObject({
      event: "mobile-preview:error-detected",
      payload: {
        projectRoot: R,
        error: {
          kind: "TypeError",
          message: "x is undefined",
          stack: ["at foo (a.js:1:2)", "at bar (b.js:3:4)"],
          fingerprint: "TypeError|at foo (a.js:1:2)|x is undefined",
        },
      },
    });
  });

  it("publishes another project's errors with that project's root, keeping its lines out of the console", async () => {
    const bridge = openPage("workspacePath=%2Fw&projectRoot=%2Fw%2Fapp&port=19006");
    const send = await events(bridge);
    await userEvent.click(screen.getByRole("button", { name: "Toggle console" }));
    send.line("stderr", "Error", "/w/other");
    send.line("stderr", "done", "/w/other");
    await waitFor(() => expect(published(bridge)).toHaveLength(1));
    expect(published(bridge)[0]?.payload).toMatchObject({
      projectRoot: "/w/other",
      error: { kind: "Error", message: "" },
    });
    expect(screen.getByText("stdout 0 · stderr 0")).toBeInTheDocument();
  });

  it("stops the session before closing the window, and keeps the window after a failed stop", async () => {
    const bridge = openPage("workspacePath=%2Fw&projectRoot=%2Fw%2Fapp&port=19006");
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() => expect(bridge.calls.map((c) => c.cmd)).toContain("mobile_preview_close"));
    const commands = bridge.calls.filter((c) => c.cmd.startsWith("mobile_preview_"));
    expect(commands).toEqual([
      { cmd: "mobile_preview_stop_expo", args: { workspacePath: "/w", projectRoot: R } },
      { cmd: "mobile_preview_close", args: {} },
    ]);
  });

  it("leaves the window open when the stop fails", async () => {
    const bridge = openPage("workspacePath=%2Fw&projectRoot=%2Fw%2Fapp", (cmd) =>
      cmd === "mobile_preview_stop_expo" ? Promise.reject("candidate path not accessible: gone") : null,
    );
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() => expect(bridge.calls.map((c) => c.cmd)).toContain("mobile_preview_stop_expo"));
    await act(async () => {});
    expect(bridge.calls.map((c) => c.cmd)).not.toContain("mobile_preview_close");
  });
});
