import { beforeEach, describe, expect, it } from "vitest";

import { installFakeBridge } from "../test/fake-bridge";
import { forgetLoadedStoresForTesting } from "./app/plugin-store";
import { clearLegacyDesktopTokenArtifacts, loadRefreshToken, saveRefreshToken } from "./token-store";

interface Case {
  name: string;
  stored: Record<string, unknown>;
  /** Vault commands that fail, with the text they fail with. */
  vaultFails?: Record<string, string>;
  prefsSaveFails?: string;
  vaultCalls: string[];
  rejects?: string;
}

const cases: Case[] = [
  {
    name: "without a vault seed the vault is left alone and the old access token goes",
    stored: { accessToken: "old-access", deviceId: "device-1" },
    vaultCalls: [],
  },
  {
    name: "with a vault seed the old refresh token is removed from the vault, its client made when missing",
    stored: { accessToken: "old-access", vaultSeed: "seed-1", deviceId: "device-1" },
    vaultFails: { "plugin:vault|load_client": "client not found" },
    vaultCalls: [
      "plugin:vault|initialize",
      "plugin:vault|load_client",
      "plugin:vault|create_client",
      "plugin:vault|remove_store_record",
      "plugin:vault|save",
    ],
  },
  {
    name: "a vault that cannot be opened is ignored",
    stored: { accessToken: "old-access", vaultSeed: "seed-1", deviceId: "device-1" },
    vaultFails: { "plugin:vault|initialize": "snapshot file is damaged" },
    vaultCalls: ["plugin:vault|initialize"],
  },
  {
    name: "a prefs.json that cannot be saved fails the clean-up",
    stored: { accessToken: "old-access", vaultSeed: "seed-1", deviceId: "device-1" },
    prefsSaveFails: "No space left on device (os error 28)",
    vaultCalls: [
      "plugin:vault|initialize",
      "plugin:vault|load_client",
      "plugin:vault|remove_store_record",
      "plugin:vault|save",
    ],
    rejects: "No space left on device (os error 28)",
  },
];

describe("clearLegacyDesktopTokenArtifacts", () => {
  beforeEach(() => forgetLoadedStoresForTesting());

  it.each(cases)("$name", async ({ stored, vaultFails = {}, prefsSaveFails, vaultCalls, rejects }) => {
    // prefs.json as the store plug-in keeps it: the file on disk changes only when it is saved.
    const memory = { ...stored };
    let onDisk = { ...stored };
    const bridge = installFakeBridge((cmd, args) => {
      const failure = vaultFails[cmd];
      if (failure !== undefined) throw failure;
      const key = String(args.key);
      switch (cmd) {
        case "plugin:store|load":
          return 3;
        case "plugin:store|get":
          return key in memory ? [memory[key], true] : [null, false];
        case "plugin:store|delete":
          return delete memory[key];
        case "plugin:store|save":
          if (prefsSaveFails !== undefined) throw prefsSaveFails;
          onDisk = { ...memory };
          return null;
        case "plugin:path|resolve_directory":
          return "/home/ada/.local/share/com.kestrovale.desktop";
        case "plugin:path|join":
          return (args.paths as string[]).join("/");
        default:
          return null;
      }
    });
    saveRefreshToken("browser-refresh");

    const done = clearLegacyDesktopTokenArtifacts();

    if (rejects !== undefined) {
      await expect(done).rejects.toBe(rejects);
      expect(onDisk).toEqual(stored);
    } else {
      await expect(done).resolves.toBeUndefined();
      expect(onDisk).toEqual({ deviceId: "device-1" });
      expect(loadRefreshToken()).toBeNull();
    }
    expect(bridge.calls.map((c) => c.cmd).filter((cmd) => cmd.startsWith("plugin:vault|"))).toEqual(vaultCalls);
    for (const call of bridge.calls.filter((c) => c.cmd.startsWith("plugin:vault|"))) {
      expect(call.args).toMatchObject({
        snapshotPath: "/home/ada/.local/share/com.kestrovale.desktop/vault.sealed",
      });
    }
    const opened = bridge.calls.find((c) => c.cmd === "plugin:vault|initialize");
    if (opened !== undefined) expect(opened.args).toMatchObject({ password: "seed-1" });
    const removed = bridge.calls.find((c) => c.cmd === "plugin:vault|remove_store_record");
    if (removed !== undefined) {
      expect(removed.args).toMatchObject({
        client: Array.from(new TextEncoder().encode("kestrovale-desktop-v1")),
        key: "refreshToken",
      });
    }
  });
});
