import { describe, expect, it } from "vitest";

import {
  PRODUCTION_GATEWAY_HTTP,
  PRODUCTION_GATEWAY_WS,
  PRODUCTION_UPDATE_MANIFEST_URL,
  resolveConfig,
} from "./config";

describe("build-time configuration", () => {
  it.each([
    [" TRUE ", true],
    ["1", true],
    ["yes", false],
    ["0", false],
    ["False", false],
    ["", false],
    [undefined, false],
  ])("reads the mobile preview switch %j as %s", (value, want) => {
    expect(resolveConfig({ VITE_FEATURE_MOBILE_PREVIEW_ENABLED: value }).FEATURE_MOBILE_PREVIEW_ENABLED).toBe(want);
  });

  it("keeps the production defaults for blank variables", () => {
    const config = resolveConfig({ VITE_GATEWAY_HTTP: "   ", VITE_GATEWAY_WS: 7 });
    expect(config.GATEWAY_HTTP).toBe(PRODUCTION_GATEWAY_HTTP);
    expect(config.GATEWAY_WS).toBe(PRODUCTION_GATEWAY_WS);
    expect(config.UPDATE_MANIFEST_URL).toBe(PRODUCTION_UPDATE_MANIFEST_URL);
    expect(config.IS_DEV_GATEWAY).toBe(false);
    expect(config.APP_VERSION).toBe("0.1.20");
  });

  it("takes a trimmed override, and an overridden gateway is a development gateway", () => {
    const http = resolveConfig({ VITE_GATEWAY_HTTP: " https://127.0.0.1:8443 " });
    expect(http.GATEWAY_HTTP).toBe("https://127.0.0.1:8443");
    expect(http.IS_DEV_GATEWAY).toBe(true);
    expect(resolveConfig({ VITE_GATEWAY_WS: "wss://127.0.0.1:8443/ws" }).IS_DEV_GATEWAY).toBe(true);
    expect(resolveConfig({ VITE_UPDATE_MANIFEST_URL: "https://u/latest.json" }).UPDATE_MANIFEST_URL).toBe(
      "https://u/latest.json",
    );
  });
});
