import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";

import { loadPersistedUpdateState, useUpdateStore } from "../../stores/update-store";
import { installFakeUpdates, manifestOf } from "../../test/fake-updates";
import { UpdateBadge } from "./UpdateBadge";
import { UpdateToast } from "./UpdateToast";

const toast = () => screen.queryByRole("status");

describe("UpdateBadge", () => {
  const initial = useUpdateStore.getState();
  afterEach(() => useUpdateStore.setState(initial, true));

  it.each([
    ["0.2.0-beta.1", "Update available — v0.2.0-beta.1"],
    ["0.1.20", null],
    ["0.1.19", null],
    ["0.1.20-hotfix", null],
  ])("a manifest of %s while 0.1.20 runs shows %s", (version, name) => {
    installFakeUpdates();
    useUpdateStore.getState().setManifest(manifestOf(version), "0.1.20");
    render(<UpdateBadge onClick={() => {}} />);
    if (name === null) expect(screen.queryByRole("button")).not.toBeInTheDocument();
    else expect(screen.getByRole("button", { name })).toHaveAttribute("title", name);
  });
});

describe("UpdateToast", () => {
  const initial = useUpdateStore.getState();
  afterEach(() => {
    vi.useRealTimers();
    useUpdateStore.setState(initial, true);
  });

  it("shows once per version: announced in updates.json at first show, so no remount or restart repeats it", async () => {
    const { file } = installFakeUpdates();
    useUpdateStore.getState().setManifest(manifestOf("0.2.0"), "0.1.20");
    const first = render(<UpdateToast onView={() => {}} />);
    expect(toast()).toHaveTextContent("Kestrovale 0.2.0 available");
    expect(toast()).toHaveTextContent("Fixes crash.");
    expect(toast()).not.toHaveTextContent("dark mode");
    await waitFor(() => expect(file.get("lastNotifiedVersion")).toBe("0.2.0"));

    first.unmount();
    render(<UpdateToast onView={() => {}} />);
    expect(toast()).not.toBeInTheDocument();

    // A restart: a new page with the same file.
    useUpdateStore.setState(initial, true);
    await loadPersistedUpdateState(useUpdateStore);
    act(() => useUpdateStore.getState().setManifest(manifestOf("0.2.0"), "0.1.20"));
    expect(toast()).not.toBeInTheDocument();
    act(() => useUpdateStore.getState().setManifest(manifestOf("0.2.1"), "0.1.20"));
    expect(toast()).toHaveTextContent("Kestrovale 0.2.1 available");
  });

  it("hides itself after 10 seconds", async () => {
    vi.useFakeTimers();
    installFakeUpdates();
    useUpdateStore.getState().setManifest(manifestOf("0.2.0"), "0.1.20");
    render(<UpdateToast onView={() => {}} />);
    await act(() => vi.advanceTimersByTimeAsync(9_999));
    expect(toast()).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(toast()).not.toBeInTheDocument();
  });

  it("opens the update from View update and stays, and goes on Dismiss", async () => {
    installFakeUpdates();
    const user = userEvent.setup();
    const onView = vi.fn();
    useUpdateStore.getState().setManifest(manifestOf("0.2.0", { notes: "" }), "0.1.20");
    render(<UpdateToast onView={onView} />);
    await user.click(screen.getByRole("button", { name: "View update" }));
    expect(onView).toHaveBeenCalledTimes(1);
    expect(toast()).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(toast()).not.toBeInTheDocument();
  });

  it("shows nothing for a skipped version or one that is not newer", () => {
    installFakeUpdates();
    useUpdateStore.setState({ skippedVersion: "0.2.0" });
    useUpdateStore.getState().setManifest(manifestOf("0.2.0"), "0.1.20");
    const { rerender } = render(<UpdateToast onView={() => {}} />);
    expect(toast()).not.toBeInTheDocument();
    act(() => useUpdateStore.getState().setManifest(manifestOf("0.1.20-hotfix"), "0.1.20"));
    rerender(<UpdateToast onView={() => {}} />);
    expect(toast()).not.toBeInTheDocument();
    expect(useUpdateStore.getState().lastNotifiedVersion).toBeNull();
  });
});
