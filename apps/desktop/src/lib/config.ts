// Build-time configuration: every value is fixed when the user interface is built. Four values
// can be overridden by a build-time variable named after the constant (VITE_GATEWAY_HTTP, …); a
// variable counts only when it is a string that is not blank, and its trimmed value is used.

export const PRODUCTION_GATEWAY_HTTP = "https://gateway.kestrovale.com";
export const PRODUCTION_GATEWAY_WS = "wss://gateway.kestrovale.com/ws";
export const PRODUCTION_UPDATE_MANIFEST_URL = "https://releases.kestrovale.com/desktop/latest.json";
/** The web site's billing page, opened when the gateway gives no billing-portal address. */
export const BILLING_PAGE_URL = "https://kestrovale.com/billing";

export interface DesktopConfig {
  GATEWAY_HTTP: string;
  GATEWAY_WS: string;
  APP_VERSION: string;
  IS_DEV_GATEWAY: boolean;
  UPDATE_MANIFEST_URL: string;
  FEATURE_MOBILE_PREVIEW_ENABLED: boolean;
}

function override(value: unknown): string | undefined {
  if (typeof value !== "string") return undefined;
  const trimmed = value.trim();
  return trimmed === "" ? undefined : trimmed;
}

/** "true" and "1" give true, "false" and "0" false (any case, trimmed); anything else the default. */
export function parseFeatureFlag(value: unknown, fallback: boolean): boolean {
  const text = override(value)?.toLowerCase();
  if (text === "true" || text === "1") return true;
  if (text === "false" || text === "0") return false;
  return fallback;
}

/** The configuration for the build-time variables in `env`. */
export function resolveConfig(env: Record<string, unknown>): DesktopConfig {
  const GATEWAY_HTTP = override(env.VITE_GATEWAY_HTTP) ?? PRODUCTION_GATEWAY_HTTP;
  const GATEWAY_WS = override(env.VITE_GATEWAY_WS) ?? PRODUCTION_GATEWAY_WS;
  return {
    GATEWAY_HTTP,
    GATEWAY_WS,
    APP_VERSION: "0.1.20",
    IS_DEV_GATEWAY: GATEWAY_HTTP !== PRODUCTION_GATEWAY_HTTP || GATEWAY_WS !== PRODUCTION_GATEWAY_WS,
    UPDATE_MANIFEST_URL: override(env.VITE_UPDATE_MANIFEST_URL) ?? PRODUCTION_UPDATE_MANIFEST_URL,
    FEATURE_MOBILE_PREVIEW_ENABLED: parseFeatureFlag(env.VITE_FEATURE_MOBILE_PREVIEW_ENABLED, false),
  };
}

const config = resolveConfig(import.meta.env);

export const GATEWAY_HTTP = config.GATEWAY_HTTP;
export const GATEWAY_WS = config.GATEWAY_WS;
export const APP_VERSION = config.APP_VERSION;
export const IS_DEV_GATEWAY = config.IS_DEV_GATEWAY;
export const UPDATE_MANIFEST_URL = config.UPDATE_MANIFEST_URL;
export const FEATURE_MOBILE_PREVIEW_ENABLED = config.FEATURE_MOBILE_PREVIEW_ENABLED;
