// Loading the managed provider list and saving the user's pick from it. Both write the provider
// store; the gateway keeps the pick as the user's preference.
import { useAuthStore } from "../stores/auth-store";
import { useProviderStore, type ProviderSelection } from "../stores/provider-store";
import { fetchProviders, switchModelSelection } from "./api-client";

const LOAD_FAILED = "Failed to load providers";
const SWITCH_FAILED = "Failed to switch model";

const messageOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message !== "" ? error.message : fallback;

// Raised by every load: only the newest may write the store.
let loadEpoch = 0;

/**
 * Loads the provider list and the proposed selection into the store, unless it is already loaded
 * or loading. A result that arrives after the signed-in session changed is dropped.
 */
export async function loadProviders(gatewayUrl: string, accessToken: string): Promise<void> {
  const store = useProviderStore.getState();
  if (store.hydrated || store.loading) return;
  const epoch = ++loadEpoch;
  store.setLoading(true);
  store.setError(null);
  const isCurrent = () => epoch === loadEpoch && useAuthStore.getState().accessToken === accessToken;
  try {
    const loaded = await fetchProviders(gatewayUrl, accessToken);
    if (isCurrent()) {
      useProviderStore
        .getState()
        .hydrate(loaded.providers, { provider: loaded.selectedProvider, model: loaded.selectedModel });
    }
  } catch (error) {
    if (isCurrent()) {
      console.error("provider list load failed", error);
      useProviderStore.getState().setError(messageOf(error, LOAD_FAILED));
    }
  } finally {
    // A superseded load still ends its own loading state, so that the next one can start.
    if (epoch === loadEpoch) useProviderStore.getState().setLoading(false);
  }
}

/**
 * Selects `next` at once and saves it as the user's preference; the gateway's answer becomes the
 * selection. A failure restores the previous pair and leaves the error in the store. Does nothing
 * without an access token.
 */
export async function saveManagedSelection(gatewayUrl: string, next: { provider: string; model: string }) {
  const accessToken = useAuthStore.getState().accessToken;
  if (!accessToken) return;
  const store = useProviderStore.getState();
  const previous: ProviderSelection = { provider: store.selectedProvider, model: store.selectedModel };
  store.selectProvider(next.provider);
  store.selectModel(next.model);
  store.setSwitching(true);
  store.setError(null);
  try {
    const saved = await switchModelSelection(gatewayUrl, accessToken, next.provider, next.model);
    useProviderStore.getState().applyRemoteSelection(saved.provider, saved.model);
  } catch (error) {
    console.error("provider/model switch failed", error);
    const current = useProviderStore.getState();
    if (previous.provider !== null) current.applyRemoteSelection(previous.provider, previous.model);
    current.setError(messageOf(error, SWITCH_FAILED));
  } finally {
    useProviderStore.getState().setSwitching(false);
  }
}
