// Helpers for the update check's tests: manifests, and "updates.json" of the stand-in store
// plug-in behind a fake bridge.
import { forgetLoadedStoresForTesting } from "../lib/app/plugin-store";
import type { UpdateManifest } from "../lib/update-manifest-schema";
import { installFakeBridge, type FakeBridge } from "./fake-bridge";
import { createFakeStore } from "./fake-store";

export const DIGEST = "0123456789abcdef".repeat(4);

export function manifestOf(version: string, overrides: Partial<UpdateManifest> = {}): UpdateManifest {
  return {
    version,
    pub_date: "2026-04-18T10:00:00Z",
    notes: "Fixes crash. Adds dark mode.",
    platforms: { "linux-x86_64": { url: `https://r.test/kestrovale-${version}.deb`, sha256: DIGEST } },
    ...overrides,
  };
}

export interface FakeUpdates {
  bridge: FakeBridge;
  /** The content of "updates.json" as the stand-in plug-in holds it. */
  file: Map<string, unknown>;
}

/**
 * A bridge whose store plug-in holds "updates.json" with `stored`; `answer` handles every other
 * command (its exceptions become rejections).
 */
export function installFakeUpdates(
  stored: Record<string, unknown> = {},
  answer: (cmd: string, args: Record<string, unknown>) => unknown = () => null,
): FakeUpdates {
  forgetLoadedStoresForTesting();
  const store = createFakeStore({ "updates.json": stored });
  const bridge = installFakeBridge((cmd, args) => {
    const fromStore = store.answer(cmd, args);
    return fromStore === undefined ? answer(cmd, args) : fromStore.value;
  });
  return { bridge, file: store.files.get("updates.json") as Map<string, unknown> };
}
