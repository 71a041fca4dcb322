import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";

import { useUpdateStore } from "../../stores/update-store";
import { installFakeUpdates, manifestOf } from "../../test/fake-updates";
import { UpdateModal } from "./UpdateModal";

type Answer = (cmd: string) => unknown;

function renderModal(answer: Answer, manifest = manifestOf("0.2.0")) {
  const updates = installFakeUpdates({}, answer);
  useUpdateStore.getState().setManifest(manifest, "0.1.20");
  const onClose = vi.fn();
  render(<UpdateModal open onClose={onClose} />);
  return { ...updates, onClose, dialog: screen.getByRole("dialog", { name: "Update available" }) };
}

const onLinux: Answer = (cmd) => (cmd === "system_target_triple" ? "linux-x86_64" : null);
const download = () => screen.getByRole("button", { name: "Download" });

describe("UpdateModal", () => {
  const initial = useUpdateStore.getState();
  afterEach(() => {
    useUpdateStore.setState(initial, true);
    vi.restoreAllMocks();
  });

  it("shows both versions, the date and the notes, and downloads this platform's installer", async () => {
    const user = userEvent.setup();
    const { dialog, bridge, onClose } = renderModal(onLinux, manifestOf("0.2.0", { notes: "## Fixes\n\n- crash" }));
    expect(dialog).toHaveTextContent("Kestrovale 0.1.20 → 0.2.0");
    expect(dialog).toHaveTextContent("Released April 18, 2026");
    // The Markdown renderer loads on first use.
    expect(await screen.findByRole("heading", { name: "Fixes" }, { timeout: 20_000 })).toBeInTheDocument();
    await waitFor(() => expect(download()).toBeEnabled());
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();

    await user.click(download());
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(bridge.calls.filter((c) => c.cmd === "plugin:opener|open_url")).toEqual([
      { cmd: "plugin:opener|open_url", args: { url: "https://r.test/kestrovale-0.2.0.deb" } },
    ]);
  });

  it("stays open and opens no window when the browser cannot be opened", async () => {
    const user = userEvent.setup();
    const windowOpen = vi.spyOn(window, "open").mockReturnValue(null);
    const { bridge, onClose } = renderModal((cmd) => {
      if (cmd === "plugin:opener|open_url") throw "Failed to open the URL";
      return onLinux(cmd);
    });
    await waitFor(() => expect(download()).toBeEnabled());
    await user.click(download());
    await waitFor(() => expect(bridge.calls.map((c) => c.cmd)).toContain("plugin:opener|open_url"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(onClose).not.toHaveBeenCalled();
    expect(windowOpen).not.toHaveBeenCalled();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it.each([
    [
      "the platform key cannot be had",
      () => {
        throw "unsupported";
      },
      "No installer available for your platform yet (unknown).",
    ],
    [
      "the manifest has no entry for it",
      () => "linux-aarch64",
      "No installer available for your platform yet (linux-aarch64).",
    ],
  ])("warns and disables Download when %s", async (_name, triple, warning) => {
    const { bridge } = renderModal((cmd) => (cmd === "system_target_triple" ? triple() : null));
    await waitFor(() => expect(bridge.calls.map((c) => c.cmd)).toContain("system_target_triple"));
    expect(await screen.findByRole("alert")).toHaveTextContent(warning);
    expect(download()).toBeDisabled();
  });

  it("shows empty notes as emphasis, and closes on the backdrop, the close button and Remind me later", async () => {
    const user = userEvent.setup();
    const { dialog, onClose } = renderModal(onLinux, manifestOf("0.2.0", { notes: "" }));
    await waitFor(() => expect(dialog.querySelector("em")).toHaveTextContent("No release notes provided."), {
      timeout: 20_000,
    });
    await user.click(dialog);
    expect(onClose).not.toHaveBeenCalled();
    await user.click(dialog.parentElement as HTMLElement);
    await user.click(screen.getByRole("button", { name: "Close" }));
    await user.click(screen.getByRole("button", { name: "Remind me later" }));
    expect(onClose).toHaveBeenCalledTimes(3);
    expect(useUpdateStore.getState().skippedVersion).toBeNull();
  });

  it("skips the version for good, and draws nothing while closed or without a manifest", async () => {
    const user = userEvent.setup();
    const { file, onClose } = renderModal(onLinux);
    await user.click(screen.getByRole("button", { name: "Skip this version" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(useUpdateStore.getState().hasUpdate()).toBe(false);
    await waitFor(() => expect(file.get("skippedVersion")).toBe("0.2.0"));

    const closed = render(<UpdateModal open={false} onClose={() => {}} />);
    expect(closed.container).toBeEmptyDOMElement();
    act(() => useUpdateStore.setState({ manifest: null }));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});
