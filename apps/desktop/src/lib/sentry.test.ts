import { describe, expect, it } from "vitest";

import { desktopSentryOptions, stripSensitiveHeaders } from "./sentry";

const enabled = { production: true, devGateway: false, dsn: " https://key@reports.example/1 ", release: "" };

describe("crash reporter", () => {
  it.each([
    ["a development build", { ...enabled, production: false }],
    ["a development gateway", { ...enabled, devGateway: true }],
    ["an empty reporting address", { ...enabled, dsn: "  " }],
    ["a reporting address that is no string", { ...enabled, dsn: 42 }],
  ])("stays off for %s", (_, build) => {
    expect(desktopSentryOptions(build)).toBeNull();
  });

  it("starts without personal data or traces, tagged with the surface and gateway", () => {
    const options = desktopSentryOptions(enabled);
    expect(options).toMatchObject({
      dsn: "https://key@reports.example/1",
      environment: "production",
      release: "kestrovale-desktop@0.1.20",
      tracesSampleRate: 0,
      sendDefaultPii: false,
      initialScope: { tags: { surface: "desktop", gateway: "https://gateway.kestrovale.com" } },
    });
    expect(desktopSentryOptions({ ...enabled, release: " r-7 " })?.release).toBe("r-7");
  });

  it("removes authorization and cookie headers in any letter case before sending", () => {
    const event = {
      request: {
        headers: { Authorization: "Bearer t", cookie: "s=1", COOKIE: "x", "Content-Type": "text/plain" },
      },
    };
    expect(stripSensitiveHeaders(event).request.headers).toEqual({ "Content-Type": "text/plain" });
    expect(stripSensitiveHeaders({})).toEqual({});
  });
});
