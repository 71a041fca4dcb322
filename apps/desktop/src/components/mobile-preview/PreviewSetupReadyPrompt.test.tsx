import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { MobilePreviewSetupStatus } from "../../lib/mobile-preview";
import { trailingComponent } from "../../lib/mobile-preview-prompt";
import { useMobilePreviewStore } from "../../stores/mobile-preview-store";
import { installFakeBridge } from "../../test/fake-bridge";
import { PreviewSetupReadyPrompt } from "./PreviewSetupReadyPrompt";

const flag = vi.hoisted(() => ({ on: true }));
vi.mock("../../lib/config", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../lib/config")>()),
  get FEATURE_MOBILE_PREVIEW_ENABLED() {
    return flag.on;
  },
}));

const candidate = {
  root: "/w/app",
  packageName: "app",
  hasExpo: true,
  hasExpoRouter: false,
  hasReactNativeWeb: false,
  hasNodeModules: false,
  hasLockfile: false,
};

function checked(expoCli: MobilePreviewSetupStatus["expoCli"], candidates = [candidate]) {
  const store = useMobilePreviewStore.getState();
  store.setWorkspacePath("/w");
  store.setSetupStatus({
    workspaceRoot: "/w",
    node: { available: true, version: "v20" },
    npx: { available: true, version: "10" },
    expoCli,
    candidates,
    selected: candidates[0]?.root ?? null,
  });
}

const missing = { available: false, error: "workspace-local expo binary was not found" };
const ready = { available: true, version: "52.0.0" };

beforeEach(() => {
  flag.on = true;
});

afterEach(() => {
  useMobilePreviewStore.setState(useMobilePreviewStore.getInitialState(), true);
});

describe("trailingComponent", () => {
  it.each([
    ["/w/app", "app"],
    ["C:\\w\\my app\\", "my app"],
    ["\\\\?\\C:\\w\\app", "app"],
    ["///", "///"],
    ["", "this project"],
  ])("%j gives %j", (path, want) => {
    expect(trailingComponent(path)).toBe(want);
  });
});

describe("PreviewSetupReadyPrompt", () => {
  it("asks for the install with the command to copy when the Expo binary is missing", async () => {
    checked(missing);
    const copy = vi.fn(() => Promise.resolve());
    render(<PreviewSetupReadyPrompt copyToClipboard={copy} />);
    const prompt = screen.getByRole("status");
    expect(screen.getByRole("heading", { name: "Mobile preview needs setup" })).toBeInTheDocument();
    expect(prompt).toHaveTextContent(
      "An Expo project was detected in app, but the workspace-local Expo binary is missing (workspace-local expo binary was not found). Run npm install in the project to enable the preview.",
    );
    expect(screen.getByText("cd /w/app && npm install")).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "View docs" })).toHaveAttribute("target", "_blank");

    await userEvent.click(screen.getByRole("button", { name: "Copy command" }));
    expect(copy).toHaveBeenCalledWith("cd /w/app && npm install");
    expect(await screen.findByRole("button", { name: "Copied" })).toBeInTheDocument();
  });

  it("keeps the copy label after a refused clipboard write", async () => {
    checked(missing);
    render(<PreviewSetupReadyPrompt copyToClipboard={() => Promise.reject(new Error("denied"))} />);
    await userEvent.click(screen.getByRole("button", { name: "Copy command" }));
    expect(screen.getByRole("button", { name: "Copy command" })).toBeInTheDocument();
  });

  it.each([
    ["the switch is off", () => ((flag.on = false), checked(ready))],
    ["no candidate was found", () => checked(ready, [])],
    ["the check failed", () => useMobilePreviewStore.getState().setWorkspacePath("/w")],
    ["the check still runs", () => (checked(ready), useMobilePreviewStore.getState().beginSetup())],
    ["the window is open", () => (checked(ready), useMobilePreviewStore.getState().setWindowState("open"))],
  ])("shows nothing when %s", (_name, arrange) => {
    arrange();
    const { container } = render(<PreviewSetupReadyPrompt />);
    expect(container).toBeEmptyDOMElement();
  });

  it("stays hidden after Not now, across a workspace change", async () => {
    checked(ready);
    const { container } = render(<PreviewSetupReadyPrompt />);
    await userEvent.click(screen.getByRole("button", { name: "Not now" }));
    expect(container).toBeEmptyDOMElement();
    act(() => {
      useMobilePreviewStore.getState().setWorkspacePath("/v");
      checked(ready);
    });
    expect(container).toBeEmptyDOMElement();
  });

  it("opens the running session's window without starting another server", async () => {
    const bridge = installFakeBridge(() => ({ windowLabel: "mobile-preview", alreadyOpen: false }));
    checked(ready);
    useMobilePreviewStore.getState().applyStartResult({ projectRoot: "/w/app", port: 19007, pid: 3 });
    render(<PreviewSetupReadyPrompt />);
    expect(screen.getByRole("heading", { name: "Mobile preview is ready" })).toBeInTheDocument();
    expect(screen.getByRole("status")).toHaveTextContent("Open a live phone preview for app while Kestrovale builds.");
    await userEvent.click(screen.getByRole("button", { name: "Open preview" }));
    await waitFor(() => expect(useMobilePreviewStore.getState().windowState).toBe("open"));
    expect(bridge.calls).toEqual([
      {
        cmd: "mobile_preview_open",
        args: { workspacePath: "/w", projectRoot: "/w/app", port: 19007, devicePreset: "iphone-15-pro" },
      },
    ]);
  });

  it("starts the server first without a session, and shows again after a refused open", async () => {
    const bridge = installFakeBridge((cmd) => {
      if (cmd === "mobile_preview_start_expo") return { projectRoot: "/w/app", port: 19008, pid: 4 };
      return Promise.reject("failed to create mobile preview window: no display");
    });
    checked(ready);
    render(<PreviewSetupReadyPrompt />);
    await userEvent.click(screen.getByRole("button", { name: "Open preview" }));
    expect(await screen.findByRole("button", { name: "Open preview" })).toBeEnabled();
    expect(bridge.calls.map((c) => [c.cmd, c.args])).toEqual([
      [
        "mobile_preview_start_expo",
        { workspacePath: "/w", projectRoot: "/w/app", preferredPort: null, clearCache: false },
      ],
      [
        "mobile_preview_open",
        { workspacePath: "/w", projectRoot: "/w/app", port: 19008, devicePreset: "iphone-15-pro" },
      ],
    ]);
    expect(useMobilePreviewStore.getState()).toMatchObject({
      windowState: "closed",
      session: { port: 19008, pid: 4 },
      lastError: { code: "window_failed", message: "failed to create mobile preview window: no display" },
    });
  });
});
