import { useEffect, useId, useMemo, useState } from "react";

import { byokPickerChoice, modelToSaveOnChoice } from "../../lib/byok-picker";
import { GATEWAY_HTTP } from "../../lib/config";
import { saveManagedSelection } from "../../lib/provider-selection";
import { useAuthStore } from "../../stores/auth-store";
import { useByokStore } from "../../stores/byok-store";
import { useProviderStore } from "../../stores/provider-store";

const SELECT =
  "min-w-0 rounded-md border border-neutral-800 bg-surface-2 px-2 py-1.5 text-sm text-neutral-100 disabled:opacity-60";
const LABEL = "text-xs font-medium text-neutral-400";

const useSignedIn = () => useAuthStore((s) => s.status === "signed_in" && s.accessToken !== null);

/** The gateway's providers and models; a pick is saved as the user's preference. */
function ManagedPicker() {
  const providerId = useId();
  const modelId = useId();
  const signedIn = useSignedIn();
  const hydrated = useProviderStore((s) => s.hydrated);
  const loading = useProviderStore((s) => s.loading);
  const switching = useProviderStore((s) => s.switching);
  const error = useProviderStore((s) => s.error);
  const providers = useProviderStore((s) => s.providers);
  const selectedProvider = useProviderStore((s) => s.selectedProvider);
  const selectedModel = useProviderStore((s) => s.selectedModel);
  const [busy, setBusy] = useState(false);

  const current = providers.find((p) => p.provider === selectedProvider);
  const models = current?.models ?? [];
  const pending = !hydrated || loading;
  const blocked = pending || switching || busy || !signedIn;

  const save = async (provider: string, model: string) => {
    setBusy(true);
    try {
      await saveManagedSelection(GATEWAY_HTTP, { provider, model });
    } finally {
      setBusy(false);
    }
  };

  const chooseProvider = (id: string) => {
    const provider = providers.find((p) => p.provider === id);
    if (provider === undefined) return;
    const model = provider.models.some((m) => m.value === provider.defaultModel)
      ? provider.defaultModel
      : provider.models[0]?.value;
    if (model !== undefined) void save(id, model);
  };

  const chooseModel = (value: string) => {
    if (current !== undefined && current.models.some((m) => m.value === value)) void save(current.provider, value);
  };

  return (
    <div className="flex flex-wrap items-end gap-3">
      <div className="flex min-w-0 flex-col gap-1">
        <label htmlFor={providerId} className={LABEL}>
          Provider
        </label>
        <select
          id={providerId}
          className={SELECT}
          value={pending ? "" : (selectedProvider ?? "")}
          disabled={blocked || providers.length === 0}
          title={error ?? undefined}
          onChange={(e) => chooseProvider(e.target.value)}
        >
          {pending && <option value="">loading…</option>}
          {providers.map((p) => (
            <option key={p.provider} value={p.provider} disabled={!p.isEnabled}>
              {p.isEnabled ? p.displayName : `${p.displayName} (disabled)`}
            </option>
          ))}
        </select>
      </div>
      <div className="flex min-w-0 flex-col gap-1">
        <label htmlFor={modelId} className={LABEL}>
          Model
        </label>
        <select
          id={modelId}
          className={SELECT}
          value={pending ? "" : (selectedModel ?? "")}
          disabled={blocked || models.length === 0}
          title={error ?? undefined}
          onChange={(e) => chooseModel(e.target.value)}
        >
          {pending && <option value="">loading…</option>}
          {models.map((m) => (
            <option key={m.value} value={m.value}>
              {m.label}
            </option>
          ))}
        </select>
      </div>
    </div>
  );
}

/** The providers with a stored key and their models; a pick stays on this device. */
function ByokPicker() {
  const signedIn = useSignedIn();
  const configs = useByokStore((s) => s.configs);
  const activeProvider = useByokStore((s) => s.activeProvider);
  const choice = useMemo(() => byokPickerChoice(configs, activeProvider), [configs, activeProvider]);
  const provider = choice.provider;

  // The picker shows the provider requests go to: a provider without a key gives way to one with.
  useEffect(() => {
    if (provider !== null && provider.id !== activeProvider) useByokStore.getState().setActiveProvider(provider.id);
  }, [provider, activeProvider]);

  const chooseProvider = (id: string) => {
    if (!choice.providers.some((p) => p.id === id)) return;
    const store = useByokStore.getState();
    const model = modelToSaveOnChoice(id, store.configs);
    store.setActiveProvider(id);
    if (model !== null) store.setProviderConfig(id, { model });
  };

  const chooseModel = (model: string) => {
    if (provider !== null) useByokStore.getState().setProviderConfig(provider.id, { model });
  };

  const hasProviders = choice.providers.length > 0;
  const hasModels = choice.models.length > 0;
  return (
    <div className="flex flex-wrap items-center gap-3">
      <span
        role="img"
        aria-label={
          choice.hasKey ? "BYOK active — using your API key" : "BYOK selected but no key stored for this provider"
        }
        title={
          choice.hasKey
            ? "Using your API key for this provider"
            : "BYOK is on but no key is stored for this provider yet"
        }
        className={`rounded px-1.5 py-0.5 text-[10px] font-semibold tracking-wide ${
          choice.hasKey ? "bg-emerald-900/60 text-emerald-300" : "bg-amber-900/60 text-amber-300"
        }`}
      >
        BYOK
      </span>
      <select
        aria-label="BYOK Provider"
        className={SELECT}
        value={provider?.id ?? ""}
        disabled={!hasProviders || !signedIn}
        title={
          hasProviders ? "BYOK active: SaaS provider selection is paused" : "Save a key in Settings → AI Models → BYOK"
        }
        onChange={(e) => chooseProvider(e.target.value)}
      >
        {hasProviders ? (
          choice.providers.map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))
        ) : (
          <option value="">No BYOK keys saved</option>
        )}
      </select>
      <select
        aria-label="BYOK Model"
        className={SELECT}
        value={choice.model ?? ""}
        disabled={!hasModels || !signedIn || provider === null}
        title={choice.hasKey ? "BYOK model for outgoing requests" : "Save a key in Settings → AI Models before sending"}
        onChange={(e) => chooseModel(e.target.value)}
      >
        {hasModels ? (
          choice.models.map((m) => (
            <option key={m} value={m}>
              {m}
            </option>
          ))
        ) : (
          <option value="">{provider !== null ? "Choose in BYOK settings" : "Save a BYOK key first"}</option>
        )}
      </select>
    </div>
  );
}

/** The provider and model for outgoing requests: the managed pair, or in "BYOK" mode one with the user's key. */
export function ProviderModelPicker() {
  const byok = useByokStore((s) => s.usageMode === "BYOK");
  return byok ? <ByokPicker /> : <ManagedPicker />;
}
