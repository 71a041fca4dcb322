import { describe, expect, it } from "vitest";

import { resolveHelloToken } from "./hello-token";

const NOW_MS = 1_800_000_000_000;
const NOW = NOW_MS / 1000;

function jwt(claims: object): string {
  const body = btoa(JSON.stringify(claims)).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
  return `eyJhbGciOiJIUzI1NiJ9.${body}.sig`;
}

describe("resolveHelloToken", () => {
  it("refreshes a token that expires within 60 s and keeps one that lives longer", async () => {
    const refreshed: string[] = [];
    const refresh = async () => {
      refreshed.push("call");
      return "fresh";
    };
    expect(await resolveHelloToken(jwt({ exp: NOW + 60 }), refresh, NOW_MS)).toBe("fresh");
    const later = jwt({ exp: NOW + 61 });
    expect(await resolveHelloToken(later, refresh, NOW_MS)).toBe(later);
    expect(refreshed).toHaveLength(1);
  });

  it("uses the current token when it is no JWT, has no exp, or the refresh fails", async () => {
    const failing = async () => {
      throw new Error("offline");
    };
    for (const token of ["opaque-token", jwt({ sub: "u1" }), "a.%%%.b"]) {
      expect(await resolveHelloToken(token, failing, NOW_MS)).toBe(token);
    }
    const expired = jwt({ exp: NOW - 5 });
    expect(await resolveHelloToken(expired, failing, NOW_MS)).toBe(expired);
    expect(await resolveHelloToken(expired, async () => null, NOW_MS)).toBe(expired);
  });
});
