// The routing an outgoing AI request carries. A request is routed to the user's own key only in
// "BYOK" mode, for a provider that has a stored key; anything else goes out without a signal and
// is served with managed credentials.
import { isKnownByokProvider } from "./providers";
import type { ByokRouting, ByokSignal, ByokSnapshot } from "./types";

/**
 * The signal for `snapshot`, or null. The model is the provider's own, else the model picked in
 * the global picker when that picker is on the same provider.
 */
export function buildByokRoutingSignal(
  snapshot: ByokSnapshot,
  globalProvider: string | null | undefined,
  globalModel: string | null | undefined,
): ByokSignal | null {
  const provider = snapshot.activeProvider;
  if (snapshot.usageMode !== "BYOK" || provider === null || snapshot.hasKeyByProvider[provider] !== true) {
    return null;
  }
  const ownModel = snapshot.modelByProvider[provider];
  const sameAsPicker = isKnownByokProvider(globalProvider) && globalProvider === provider;
  const model = ownModel || (sameAsPicker && globalModel ? globalModel : undefined);
  const baseUrl = snapshot.baseUrlByProvider[provider];
  const customHeaders = snapshot.customHeadersByProvider[provider];
  const signal: ByokSignal = { enabled: true, provider };
  if (model) signal.model = model;
  if (baseUrl) signal.baseUrl = baseUrl;
  if (customHeaders !== undefined && Object.keys(customHeaders).length > 0) signal.customHeaders = customHeaders;
  return signal;
}

/** {usageMode "BYOK", byok} when there is a signal, else undefined. */
export function buildByokRouting(
  snapshot: ByokSnapshot,
  globalProvider: string | null | undefined,
  globalModel: string | null | undefined,
): ByokRouting | undefined {
  const byok = buildByokRoutingSignal(snapshot, globalProvider, globalModel);
  return byok === null ? undefined : { usageMode: "BYOK", byok };
}
