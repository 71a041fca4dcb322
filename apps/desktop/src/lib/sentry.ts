// The crash reporter: active only in a production build that talks to the production gateway and
// has a reporting address; it sends no personal data, no performance traces, and no credentials.
import * as Sentry from "@sentry/react";

import { APP_VERSION, GATEWAY_HTTP, IS_DEV_GATEWAY } from "./config";

declare const __KESTROVALE_DESKTOP_SENTRY_DSN__: unknown;
declare const __KESTROVALE_DESKTOP_SENTRY_RELEASE__: unknown;

const SENSITIVE_HEADERS = new Set(["authorization", "cookie"]);

function trimmedString(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/** Removes the authorization and cookie request headers, in any letter case. */
export function stripSensitiveHeaders<E extends { request?: { headers?: Record<string, string> } }>(event: E): E {
  const headers = event.request?.headers;
  if (headers !== undefined) {
    for (const name of Object.keys(headers)) {
      if (SENSITIVE_HEADERS.has(name.toLowerCase())) delete headers[name];
    }
  }
  return event;
}

export interface SentryBuild {
  production: boolean;
  devGateway: boolean;
  dsn: unknown;
  release: unknown;
}

/** The reporter's options for a build, or null when the reporter stays off. */
export function desktopSentryOptions(build: SentryBuild): Sentry.BrowserOptions | null {
  const dsn = trimmedString(build.dsn);
  if (!build.production || build.devGateway || dsn === "") return null;
  return {
    dsn,
    environment: "production",
    release: trimmedString(build.release) || `kestrovale-desktop@${APP_VERSION}`,
    tracesSampleRate: 0,
    sendDefaultPii: false,
    initialScope: { tags: { surface: "desktop", gateway: GATEWAY_HTTP } },
    beforeSend: (event) => stripSensitiveHeaders(event),
  };
}

let initialised = false;

/** Starts the crash reporter when this build enables it; later calls do nothing. */
export function initializeDesktopSentry(): void {
  if (initialised) return;
  const options = desktopSentryOptions({
    production: import.meta.env.PROD,
    devGateway: IS_DEV_GATEWAY,
    dsn: typeof __KESTROVALE_DESKTOP_SENTRY_DSN__ === "undefined" ? "" : __KESTROVALE_DESKTOP_SENTRY_DSN__,
    release: typeof __KESTROVALE_DESKTOP_SENTRY_RELEASE__ === "undefined" ? "" : __KESTROVALE_DESKTOP_SENTRY_RELEASE__,
  });
  if (options === null) return;
  Sentry.init(options);
  initialised = true;
}
