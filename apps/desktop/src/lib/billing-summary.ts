// The signed-in user's usage summary and billing-portal address, read from the gateway through the
// native side inside the desktop shell and with the page's own requests in a plain browser.
import { useAuthStore } from "../stores/auth-store";
import { billingPortal, usageSummary } from "../types/native-ipc";
import { GATEWAY_HTTP } from "./config";
import { isJsonObject } from "./gateway/gateway-message";
import { isNativeRuntime } from "./native-bridge";

export interface UsageSummary {
  period: { start: string; end: string };
  usage: {
    tokensIn: number;
    tokensOut: number;
    aiRequests: number;
    costCents: number;
    wsMinutes?: number;
    storageMB?: number;
    providers?: Record<string, unknown>;
  };
  limits: {
    tokensPerMonth?: number;
    aiRequestsPerDay?: number;
    wsMinutesPerMonth?: number;
    maxDevices?: number;
    storageMB?: number;
  };
  plan: {
    code?: string;
    name?: string;
    status?: string;
    priceCents?: number;
    yearlyPriceCents?: number | null;
    currency?: string;
    interval?: string;
  };
}

export type GatewayEnvelope<T> =
  | { success: true; data: T; message?: string; timestamp?: string }
  | { success: false; error: { code?: string; message?: string; details?: unknown }; timestamp?: string };

const LOAD_FAILED = "Could not load usage";

function errorMessageOf(body: unknown): string | undefined {
  if (!isJsonObject(body) || !isJsonObject(body.error)) return undefined;
  return typeof body.error.message === "string" ? body.error.message : undefined;
}

/** The data of a native command's answer (the whole reply body). */
export function readGatewayBody<T>(body: unknown): T {
  if (isJsonObject(body) && body.success === true) return body.data as T;
  if (isJsonObject(body) && body.success === false) throw new Error(errorMessageOf(body) ?? LOAD_FAILED);
  return body as T;
}

/** The data of a browser reply; a refusal fails with the gateway's message or "HTTP <status>". */
export async function readGatewayResponse<T>(response: Response): Promise<T> {
  let body: unknown;
  try {
    body = JSON.parse(await response.text()) as unknown;
  } catch {
    body = undefined;
  }
  if (!response.ok) throw new Error(errorMessageOf(body) ?? `HTTP ${response.status}`);
  return (isJsonObject(body) && body.success === true ? body.data : body) as T;
}

function requireToken(): string {
  const token = useAuthStore.getState().accessToken;
  if (token === null || token === "") throw new Error("Sign in to view usage.");
  return token;
}

const getWithToken = (url: string, token: string) => fetch(url, { headers: { Authorization: `Bearer ${token}` } });

/** True when the request itself could not be made (as opposed to a reply that refused it). */
const couldNotConnect = (error: unknown) => !(error instanceof Error) || error.message === "Failed to fetch";

export async function fetchUsageSummary(): Promise<UsageSummary> {
  const token = requireToken();
  if (isNativeRuntime()) return readGatewayBody<UsageSummary>(await usageSummary(GATEWAY_HTTP, token));
  let response: Response;
  try {
    response = await getWithToken(`${GATEWAY_HTTP}/api/usage/summary`, token);
  } catch (error) {
    if (!couldNotConnect(error)) throw error;
    response = await getWithToken(`${GATEWAY_HTTP}/api/billing/usage/summary`, token);
  }
  return readGatewayResponse<UsageSummary>(response);
}

export async function fetchBillingPortalUrl(): Promise<{ url: string }> {
  const token = requireToken();
  if (isNativeRuntime()) return readGatewayBody<{ url: string }>(await billingPortal(GATEWAY_HTTP, token));
  return readGatewayResponse<{ url: string }>(await getWithToken(`${GATEWAY_HTTP}/api/billing/portal`, token));
}
