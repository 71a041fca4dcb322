import { waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";

import { forgetLoadedStoresForTesting } from "../lib/app/plugin-store";
import { installFakeBridge } from "../test/fake-bridge";
import { installFakeUpdates, manifestOf } from "../test/fake-updates";
import { createUpdateStore, loadPersistedUpdateState } from "./update-store";

// A shell whose store plug-in fails every call.
function failingStore() {
  forgetLoadedStoresForTesting();
  return installFakeBridge(() => {
    throw "Permission denied (os error 13)";
  });
}

describe("update store", () => {
  let store: ReturnType<typeof createUpdateStore>;
  beforeEach(() => {
    store = createUpdateStore({ persist: true });
  });

  it.each([
    ["0.2.0-beta.1", true],
    ["0.1.21", true],
    ["0.1.20", false],
    ["0.1.19", false],
    ["0.1.20-hotfix", false],
  ])("a manifest of %s while 0.1.20 runs is an update: %s", (version, update) => {
    store.getState().setManifest(manifestOf(version), "0.1.20");
    expect(store.getState().hasUpdate()).toBe(update);
  });

  it("keeps a skip until the running version reaches it, persisting each change", async () => {
    const { file } = installFakeUpdates();
    store.getState().setManifest(manifestOf("0.2.0"), "0.1.20");
    store.getState().skipVersion("0.2.0");
    expect(store.getState().hasUpdate()).toBe(false);
    await waitFor(() => expect(file.get("skippedVersion")).toBe("0.2.0"));

    store.getState().setManifest(manifestOf("0.2.1"), "0.1.20");
    expect(store.getState()).toMatchObject({ skippedVersion: "0.2.0" });
    expect(store.getState().hasUpdate()).toBe(true);

    // Updated to the skipped version: the next check clears the skip.
    store.getState().setManifest(manifestOf("0.2.1"), "0.2.0");
    expect(store.getState().skippedVersion).toBeNull();
    await waitFor(() => expect(file.get("skippedVersion")).toBeNull());
  });

  it("records the announced version and the check time in updates.json", async () => {
    const { file } = installFakeUpdates();
    store.getState().setManifest(manifestOf("0.2.0"), "0.1.20");
    store.getState().markToastShown();
    store.getState().markCheckedAt("2026-04-18T10:00:00.000Z");
    await waitFor(() =>
      expect(Object.fromEntries(file)).toEqual({
        lastNotifiedVersion: "0.2.0",
        lastCheckedAt: "2026-04-18T10:00:00.000Z",
      }),
    );
  });

  it("keeps the value in memory when writing fails", async () => {
    const bridge = failingStore();
    store.getState().skipVersion("0.2.0");
    await waitFor(() => expect(bridge.calls.map((c) => c.cmd)).toContain("plugin:store|load"));
    expect(store.getState().skippedVersion).toBe("0.2.0");
  });

  it("loads the kept keys over whatever the store holds, and keeps it all when the read fails", async () => {
    installFakeUpdates({ lastNotifiedVersion: "0.2.0", skippedVersion: 3, lastCheckedAt: "2026-01-01T00:00:00.000Z" });
    store.setState({ skippedVersion: "0.1.99" });
    await loadPersistedUpdateState(store);
    expect(store.getState()).toMatchObject({
      lastNotifiedVersion: "0.2.0",
      skippedVersion: null,
      lastCheckedAt: "2026-01-01T00:00:00.000Z",
    });

    failingStore();
    const fresh = createUpdateStore({ persist: true });
    fresh.setState({ lastNotifiedVersion: "0.3.0" });
    await loadPersistedUpdateState(fresh);
    expect(fresh.getState().lastNotifiedVersion).toBe("0.3.0");
  });
});
