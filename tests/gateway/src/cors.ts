// Cross-origin access for the user interface running in a plain browser: every answer carries
// the page's origin as allowed, and pre-flight requests are answered here, before the gateway
// records or scripts anything, since they are the browser's part of the exchange, not the page's.
import type { IncomingMessage, ServerResponse } from "node:http";

const ALLOWED_METHODS = "GET, POST, PUT, PATCH, DELETE";
const DEFAULT_ALLOWED_HEADERS = "authorization, content-type";
const MAX_AGE_SECONDS = "600";

// Sets the cross-origin headers for `req` on `res`. Answers a pre-flight request completely and
// then returns true; returns false for every other request.
export function allowCrossOrigin(req: IncomingMessage, res: ServerResponse): boolean {
  const origin = req.headers.origin;
  if (origin !== undefined) {
    res.setHeader("access-control-allow-origin", origin);
    res.setHeader("vary", "origin");
  }
  const requested = req.headers["access-control-request-method"];
  if (req.method !== "OPTIONS" || origin === undefined || requested === undefined) return false;
  res.writeHead(204, {
    "access-control-allow-methods": ALLOWED_METHODS,
    "access-control-allow-headers": req.headers["access-control-request-headers"] ?? DEFAULT_ALLOWED_HEADERS,
    "access-control-max-age": MAX_AGE_SECONDS,
  });
  res.end();
  return true;
}
