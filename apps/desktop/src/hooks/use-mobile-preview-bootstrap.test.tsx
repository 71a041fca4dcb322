import { act, render, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useMobilePreviewStore } from "../stores/mobile-preview-store";
import { useSessionStore } from "../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { useMobilePreviewBootstrap } from "./use-mobile-preview-bootstrap";

const flag = vi.hoisted(() => ({ on: true }));
vi.mock("../lib/config", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../lib/config")>()),
  get FEATURE_MOBILE_PREVIEW_ENABLED() {
    return flag.on;
  },
}));

function Host() {
  useMobilePreviewBootstrap();
  return null;
}

const initialSession = useSessionStore.getState();
const bind = (path: string | null) =>
  act(() => useSessionStore.setState({ workspace: path === null ? null : { path, name: path } }));
const status = (root: string) => ({
  workspaceRoot: root,
  node: { available: true },
  npx: { available: true },
  expoCli: { available: true },
  candidates: [],
  selected: `${root}/app`,
});

let bridge: FakeBridge;
let answers: Map<string, (value: unknown) => void>;
const checks = () => bridge.calls.filter((c) => c.cmd === "mobile_preview_check_setup").map((c) => c.args);

beforeEach(() => {
  flag.on = true;
  answers = new Map();
  bridge = installFakeBridge((cmd, args) =>
    cmd === "mobile_preview_check_setup"
      ? new Promise((resolve) => answers.set(String(args.workspacePath), resolve))
      : null,
  );
});

afterEach(() => {
  useSessionStore.setState(initialSession, true);
  useMobilePreviewStore.setState(useMobilePreviewStore.getInitialState(), true);
});

describe("useMobilePreviewBootstrap", () => {
  it("checks under strict mode and drops a reply for a path no longer bound", async () => {
    bind("/a");
    render(
      <StrictMode>
        <Host />
      </StrictMode>,
    );
    await waitFor(() => expect(answers.has("/a")).toBe(true));
    expect(useMobilePreviewStore.getState().setupLoading).toBe(true);
    await act(async () => answers.get("/a")?.(status("/a")));
    expect(useMobilePreviewStore.getState()).toMatchObject({
      workspacePath: "/a",
      setupLoading: false,
      selectedProjectRoot: "/a/app",
    });

    bind("/b");
    bind("/a");
    await waitFor(() => expect(checks().at(-1)).toEqual({ workspacePath: "/a" }));
    await act(async () => answers.get("/b")?.(status("/b")));
    expect(useMobilePreviewStore.getState().setupStatus).toBeNull();
    await act(async () => answers.get("/a")?.(status("/a")));
    expect(useMobilePreviewStore.getState().setupStatus?.workspaceRoot).toBe("/a");
  });

  it("runs exactly three checks for A, B and A again, none for A rebound", async () => {
    bind("/a");
    render(<Host />);
    bind("/a");
    bind("/b");
    bind("/a");
    await waitFor(() => expect(checks()).toHaveLength(3));
    expect(checks()).toEqual([{ workspacePath: "/a" }, { workspacePath: "/b" }, { workspacePath: "/a" }]);
  });

  it("leaves no status after a failed check", async () => {
    bridge = installFakeBridge((cmd) =>
      cmd === "mobile_preview_check_setup" ? Promise.reject("workspace path is not accessible: gone") : null,
    );
    bind("/gone");
    render(<Host />);
    await waitFor(() => expect(useMobilePreviewStore.getState().setupLoading).toBe(false));
    expect(useMobilePreviewStore.getState().setupStatus).toBeNull();
    expect(checks()).toHaveLength(1);
  });

  it("with the switch off runs no check but follows the bound path", async () => {
    flag.on = false;
    bind("/a");
    render(<Host />);
    bind("/b");
    expect(useMobilePreviewStore.getState().workspacePath).toBe("/b");
    bind(null);
    expect(useMobilePreviewStore.getState().workspacePath).toBeNull();
    expect(checks()).toEqual([]);
  });
});
