// The access token sent in the hello. A token that expires within the refresh window is renewed
// first, so that the gateway does not accept a hello whose token dies a moment later. The
// signature is not checked: the gateway does that; only "exp" is read here.
import { readText } from "./gateway-message";

export const WS_REFRESH_WINDOW_SECONDS = 60;

/** The "exp" claim of a JWT, or null when the token is not a readable JWT. */
export function readJwtExpiry(token: string): number | null {
  const segment = token.split(".")[1];
  if (segment === undefined) return null;
  try {
    const base64 = segment.replace(/-/g, "+").replace(/_/g, "/");
    const padded = base64 + "=".repeat((4 - (base64.length % 4)) % 4);
    const claims: unknown = JSON.parse(atob(padded));
    if (typeof claims !== "object" || claims === null) return null;
    const exp = (claims as { exp?: unknown }).exp;
    return typeof exp === "number" && Number.isFinite(exp) ? exp : null;
  } catch {
    return null;
  }
}

/**
 * The token for the hello: a refreshed one when `accessToken` expires within 60 s and the refresh
 * gives a token, else `accessToken` itself. Never fails.
 */
export async function resolveHelloToken(
  accessToken: string,
  refresh: () => Promise<string | null | undefined>,
  nowMs: number = Date.now(),
): Promise<string> {
  const exp = readJwtExpiry(accessToken);
  if (exp === null || exp - Math.floor(nowMs / 1000) > WS_REFRESH_WINDOW_SECONDS) return accessToken;
  try {
    const renewed = await refresh();
    return readText(renewed) ?? accessToken;
  } catch {
    return accessToken;
  }
}
