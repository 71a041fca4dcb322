import { BYOK_PROVIDERS, isKnownByokProvider, isMultiFieldByokProviderId } from "@kestrovale/shared/byok/providers";
import {
  AZURE_DEFAULT_API_VERSION,
  type ByokProviderMeta,
  type MultiFieldByokConfig,
  type UsageMode,
} from "@kestrovale/shared/byok/types";
import { useEffect, useRef, useState, type ReactNode } from "react";

import { loadByokState } from "../../hooks/use-byok-hydration";
import { updateUsageMode } from "../../lib/api-client";
import { deleteApiKey, discoverModels, storeApiKey, storeMultiFieldBYOKKey, verifyByokModel } from "../../lib/byok-rpc";
import { GATEWAY_HTTP } from "../../lib/config";
import { useAuthStore } from "../../stores/auth-store";
import {
  isModelHealthFresh,
  modelHealthKey,
  useByokStore,
  type ByokProviderConfig,
  type ModelHealthEntry,
} from "../../stores/byok-store";
import { useProviderStore } from "../../stores/provider-store";

type Status = "idle" | "loading" | "success" | "error";

export const HEADERS_INVALID = 'Custom headers must be valid JSON: {"X-Header":"value"}';
const TEST_ALL_PAUSE_MS = 150;
/** The first provider of the list, the tab of last resort. */
const FIRST_PROVIDER = BYOK_PROVIDERS[0] as ByokProviderMeta;

/** The headers of the advanced field: none for empty text, null when the text is not valid. */
export function parseHeadersInput(text: string): Record<string, string> | undefined | null {
  if (text.trim() === "") return undefined;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const entries = Object.entries(value as Record<string, unknown>);
  if (entries.some(([name, header]) => name.trim() === "" || typeof header !== "string")) return null;
  return entries.length === 0 ? undefined : (value as Record<string, string>);
}

/** "12s ago", "5m ago" or "3h ago". */
export function formatHealthAge(ms: number): string {
  const seconds = ms / 1000;
  if (Math.round(seconds) < 60) return `${Math.round(seconds)}s ago`;
  const minutes = seconds / 60;
  if (Math.round(minutes) < 60) return `${Math.round(minutes)}m ago`;
  return `${Math.round(minutes / 60)}h ago`;
}

const messageOf = (error: unknown, fallback: string) =>
  error instanceof Error && error.message !== "" ? error.message : fallback;
const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function modelOptionsOf(meta: ByokProviderMeta, config: ByokProviderConfig | undefined, listed: string[]): string[] {
  const options: string[] = [];
  for (const model of [...(config?.discoveredModels ?? []), ...listed, config?.model, meta.defaultModel]) {
    if (model && !options.includes(model)) options.push(model);
  }
  return options;
}

const HEALTH_BADGES = {
  healthy: ["✓", "Healthy", "text-emerald-300 bg-emerald-500/10"],
  rejected: ["✕", "Rejected", "text-red-300 bg-red-500/10"],
  rate_limited: ["~", "Rate-limited", "text-amber-300 bg-amber-500/10"],
  timeout: ["⌛", "Timeout", "text-amber-300 bg-amber-500/10"],
  error: ["!", "Error", "text-red-300 bg-red-500/10"],
  stale: ["?", "Stale", "text-neutral-300 bg-surface-4"],
} as const;

const inputClass =
  "w-full rounded-md border border-neutral-800 bg-surface-1 px-2 py-1 text-sm text-neutral-100 placeholder:text-neutral-600";
const buttonClass =
  "rounded-md border border-neutral-700 px-2.5 py-1 text-xs text-neutral-200 hover:bg-surface-3 disabled:cursor-not-allowed disabled:opacity-50";
const secretProps = { type: "password", autoComplete: "off", spellCheck: false } as const;

function Field({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <label className="block space-y-1">
      <span className="block text-xs text-neutral-400">{label}</span>
      {children}
    </label>
  );
}

interface MultiFields {
  resource: string;
  deployment: string;
  apiVersion: string;
  azureKey: string;
  region: string;
  accessKeyId: string;
  secretAccessKey: string;
  sessionToken: string;
  accountId: string;
  cloudflareToken: string;
  endpointUrl: string;
  hfToken: string;
}

const INITIAL_MULTI: MultiFields = {
  resource: "",
  deployment: "",
  apiVersion: AZURE_DEFAULT_API_VERSION,
  azureKey: "",
  region: "us-east-1",
  accessKeyId: "",
  secretAccessKey: "",
  sessionToken: "",
  accountId: "",
  cloudflareToken: "",
  endpointUrl: "",
  hfToken: "",
};

/** The provider's configuration from the form, or null while a required field is blank. */
function multiFieldConfig(provider: string, f: MultiFields): MultiFieldByokConfig | null {
  const v = Object.fromEntries(Object.entries(f).map(([k, value]) => [k, value.trim()])) as unknown as MultiFields;
  switch (provider) {
    case "azure-openai":
      if (!v.resource || !v.deployment || !v.azureKey) return null;
      return {
        providerId: "azure-openai",
        resource: v.resource,
        deployment: v.deployment,
        apiVersion: v.apiVersion || AZURE_DEFAULT_API_VERSION,
        apiKey: v.azureKey,
      };
    case "bedrock": {
      if (!v.region || !v.accessKeyId || !v.secretAccessKey) return null;
      const config: MultiFieldByokConfig = {
        providerId: "bedrock",
        region: v.region,
        accessKeyId: v.accessKeyId,
        secretAccessKey: v.secretAccessKey,
      };
      if (v.sessionToken) config.sessionToken = v.sessionToken;
      return config;
    }
    case "cloudflare-workers-ai":
      if (!v.accountId || !v.cloudflareToken) return null;
      return { providerId: "cloudflare-workers-ai", accountId: v.accountId, token: v.cloudflareToken };
    case "hf-inference-endpoints":
      if (!v.endpointUrl || !v.hfToken) return null;
      return { providerId: "hf-inference-endpoints", endpointUrl: v.endpointUrl, token: v.hfToken };
    default:
      return null;
  }
}

function initialTab(): string {
  const active = useByokStore.getState().activeProvider;
  if (isKnownByokProvider(active)) return active;
  const managed = useProviderStore.getState().selectedProvider;
  return isKnownByokProvider(managed) ? managed : FIRST_PROVIDER.id;
}

/** The bring-your-own-key settings: usage mode, one tab per provider with its key, endpoint and model. */
export function ByokPanel() {
  const accessToken = useAuthStore((s) => s.accessToken);
  const signedIn = useAuthStore((s) => s.status === "signed_in") && accessToken !== null && accessToken !== "";
  const hydrated = useByokStore((s) => s.hydrated);
  const usageMode = useByokStore((s) => s.usageMode);
  const activeProvider = useByokStore((s) => s.activeProvider);
  const configs = useByokStore((s) => s.configs);
  const modelHealth = useByokStore((s) => s.modelHealth);
  const managedProvider = useProviderStore((s) => s.selectedProvider);

  const [tab, setTab] = useState(initialTab);
  const meta = BYOK_PROVIDERS.find((p) => p.id === tab) ?? FIRST_PROVIDER;
  const config = configs[tab];
  const hasKey = config?.hasKey === true;

  const [keyInput, setKeyInput] = useState("");
  const [modelInput, setModelInputState] = useState(config?.model ?? meta.defaultModel ?? "");
  const [baseUrlInput, setBaseUrlInput] = useState(config?.baseUrl ?? "");
  const [headersInput, setHeadersInput] = useState(
    config?.customHeaders ? JSON.stringify(config.customHeaders, null, 2) : "",
  );
  const [modeStatus, setModeStatus] = useState<Status>("idle");
  const [keyStatus, setKeyStatus] = useState<Status>("idle");
  const [discoveryStatus, setDiscoveryStatus] = useState<Status>("idle");
  const [testAllStatus, setTestAllStatus] = useState<Status>("idle");
  const [listedModels, setListedModels] = useState<string[]>(config?.discoveredModels ?? []);
  const [error, setError] = useState<string | null>(null);
  const [testing, setTesting] = useState<ReadonlySet<string>>(new Set());
  const [multi, setMulti] = useState<MultiFields>(INITIAL_MULTI);
  const [now, setNow] = useState(Date.now);

  // Read synchronously by the long-running actions, which outlive the render that started them.
  const modelInputRef = useRef(modelInput);
  const testingRef = useRef(new Set<string>());
  const autoTried = useRef(new Set<string>());
  const setModelInput = (value: string) => {
    modelInputRef.current = value;
    setModelInputState(value);
  };

  // The panel's own hydration, for when it is shown before the start-up one finished.
  useEffect(() => {
    if (!signedIn || hydrated || accessToken === null) return;
    let current = true;
    loadByokState(GATEWAY_HTTP, accessToken, () => current).catch(() => {});
    return () => {
      current = false;
    };
  }, [signedIn, hydrated, accessToken]);

  // Reload the form whenever the tab or its saved configuration changes (the panel's own saves
  // included). Done while rendering, so the stale form is never shown.
  const formSource = JSON.stringify([
    tab,
    config?.model,
    config?.baseUrl,
    config?.customHeaders,
    config?.discoveredModels,
  ]);
  const [loadedSource, setLoadedSource] = useState(formSource);
  if (loadedSource !== formSource) {
    setLoadedSource(formSource);
    setKeyInput("");
    setModelInputState(config?.model ?? meta.defaultModel ?? "");
    setBaseUrlInput(config?.baseUrl ?? "");
    setHeadersInput(config?.customHeaders ? JSON.stringify(config.customHeaders, null, 2) : "");
    setError(null);
    setKeyStatus("idle");
    setDiscoveryStatus("idle");
    setListedModels(config?.discoveredModels ?? []);
  }
  useEffect(() => {
    modelInputRef.current = modelInput;
  }, [modelInput]);

  const store = () => useByokStore.getState();
  const trimmedBaseUrl = () => (baseUrlInput.trim() === "" ? undefined : baseUrlInput.trim());

  async function runDiscovery(provider: string, quiet: boolean, selectFirst: boolean): Promise<void> {
    setDiscoveryStatus("loading");
    if (!quiet) setError(null);
    setListedModels([]);
    try {
      const customHeaders = parseHeadersInput(headersInput);
      if (customHeaders === null) throw new Error(HEADERS_INVALID);
      const result = await discoverModels({ provider, baseUrl: trimmedBaseUrl(), customHeaders });
      const ids = result.models.map((model) => model.id);
      setListedModels(ids);
      store().setProviderConfig(provider, { discoveredModels: ids });
      const first = ids[0];
      if (selectFirst && modelInputRef.current.trim() === "" && first !== undefined) {
        store().setProviderConfig(provider, { model: first });
        setModelInput(first);
      }
      setDiscoveryStatus("success");
    } catch (failure) {
      setDiscoveryStatus("error");
      if (!quiet) setError(messageOf(failure, "Discovery failed"));
    }
  }

  // Discover the models of a keyed provider once per panel, quietly, when none are known.
  const knownModels = config?.discoveredModels ?? listedModels;
  useEffect(() => {
    if (usageMode !== "BYOK" || !signedIn || !hasKey || discoveryStatus === "loading") return;
    if (knownModels.length > 0 || autoTried.current.has(tab)) return;
    autoTried.current.add(tab);
    void runDiscovery(tab, true, false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [usageMode, signedIn, hasKey, discoveryStatus, tab, knownModels.length]);

  async function changeMode(mode: UsageMode) {
    if (mode === usageMode || accessToken === null) return;
    setModeStatus("loading");
    try {
      await updateUsageMode(GATEWAY_HTTP, accessToken, mode);
      if (mode === "BYOK" && store().activeProvider === null) store().setActiveProvider(tab);
      store().setUsageMode(mode);
      setModeStatus("success");
    } catch (failure) {
      setModeStatus("error");
      setError(messageOf(failure, "Failed to update mode"));
    }
  }

  async function saveKey() {
    const provider = tab;
    const key = keyInput.trim();
    if (key === "") return;
    setKeyStatus("loading");
    try {
      const masked = await storeApiKey(provider, key);
      // This save runs its own discovery; the automatic one would only repeat it.
      autoTried.current.add(provider);
      store().markKeyStored(provider, masked);
      if (store().activeProvider === null) store().setActiveProvider(provider);
      setKeyInput("");
      setKeyStatus("success");
      await runDiscovery(provider, true, true);
    } catch (failure) {
      setKeyStatus("error");
      setError(messageOf(failure, "Failed to save key"));
    }
  }

  async function deleteKey() {
    setKeyStatus("loading");
    try {
      await deleteApiKey(tab);
      store().markKeyDeleted(tab);
      setKeyStatus("idle");
    } catch (failure) {
      setKeyStatus("error");
      setError(messageOf(failure, "Failed to delete key"));
    }
  }

  async function saveMultiField() {
    const provider = tab;
    const built = multiFieldConfig(provider, multi);
    if (built === null) return;
    setKeyStatus("loading");
    try {
      const masked = await storeMultiFieldBYOKKey(built);
      store().markKeyStored(provider, masked);
      if (store().activeProvider === null) store().setActiveProvider(provider);
      setKeyStatus("success");
    } catch (failure) {
      setKeyStatus("error");
      setError(messageOf(failure, "Failed to save key"));
    } finally {
      setMulti((m) => ({
        ...m,
        azureKey: "",
        secretAccessKey: "",
        sessionToken: "",
        cloudflareToken: "",
        hfToken: "",
      }));
    }
  }

  function saveAdvanced() {
    const customHeaders = parseHeadersInput(headersInput);
    if (customHeaders === null) {
      setError(HEADERS_INVALID);
      return;
    }
    store().setProviderConfig(tab, {
      model: modelInput.trim() === "" ? undefined : modelInput.trim(),
      baseUrl: trimmedBaseUrl(),
      customHeaders,
    });
    setError(null);
    if (signedIn && hasKey) void runDiscovery(tab, false, true);
  }

  function useThisProvider() {
    store().setActiveProvider(tab);
    const model = modelInput.trim() || meta.defaultModel || "";
    if (model !== "") store().setProviderConfig(tab, { model });
  }

  async function testModel(provider: string, model: string) {
    const key = modelHealthKey(provider, model);
    if (model.trim() === "" || testingRef.current.has(key)) return;
    testingRef.current.add(key);
    setTesting(new Set(testingRef.current));
    try {
      const customHeaders = parseHeadersInput(headersInput) ?? undefined;
      const result = await verifyByokModel({ provider, model, baseUrl: trimmedBaseUrl(), customHeaders });
      store().setModelHealth(provider, model, {
        status: result.status,
        statusCode: result.statusCode,
        message: result.message,
      });
    } catch (failure) {
      store().setModelHealth(provider, model, {
        status: "error",
        message: messageOf(failure, "Model verification failed."),
      });
    } finally {
      testingRef.current.delete(key);
      setTesting(new Set(testingRef.current));
      setNow(Date.now());
    }
  }

  const options = modelOptionsOf(meta, config, listedModels);

  async function testAll() {
    if (!hasKey || options.length === 0 || testAllStatus === "loading") return;
    setTestAllStatus("loading");
    for (const model of options) {
      await testModel(tab, model);
      await pause(TEST_ALL_PAUSE_MS);
    }
    setTestAllStatus("success");
  }

  const modeBusy = modeStatus === "loading";
  const keyBusy = keyStatus === "loading";
  const isActive = activeProvider === tab;
  const activeMeta = BYOK_PROVIDERS.find((p) => p.id === activeProvider);
  const testTarget = modelInput.trim() || config?.model || meta.defaultModel || "";
  const testingTarget = testing.has(modelHealthKey(tab, testTarget));
  const health: ModelHealthEntry | undefined = modelHealth[modelHealthKey(tab, modelInput.trim())];
  const healthBadge = health === undefined ? null : isModelHealthFresh(health, now) ? health.status : "stale";
  const multiField = isMultiFieldByokProviderId(tab);
  const multiReady = multiFieldConfig(tab, multi) !== null;
  const setField = (field: keyof MultiFields) => (event: { target: { value: string } }) =>
    setMulti((m) => ({ ...m, [field]: event.target.value }));

  return (
    <div className="space-y-4 text-sm">
      <div className="space-y-2">
        <div className="text-xs font-medium text-neutral-400">Mode</div>
        <div role="radiogroup" aria-label="Usage mode" className="inline-flex rounded-md border border-neutral-800">
          {(
            [
              ["SAAS", "Kestrovale managed"],
              ["BYOK", "Bring your own key"],
            ] as const
          ).map(([mode, label]) => (
            <button
              key={mode}
              type="button"
              role="radio"
              aria-checked={usageMode === mode}
              disabled={!signedIn || modeBusy}
              onClick={() => void changeMode(mode)}
              className={`px-3 py-1 text-xs disabled:opacity-50 ${
                usageMode === mode ? "bg-surface-4 text-neutral-100" : "text-neutral-400 hover:bg-surface-3"
              }`}
            >
              {label}
            </button>
          ))}
        </div>
        <p className="text-xs text-neutral-500">
          {usageMode === "BYOK"
            ? "Requests use your provider key. Gateway resolves the encrypted key on send — no plaintext leaves this device after save."
            : "Requests use Kestrovale-managed credentials and your prepaid balance."}
        </p>
      </div>

      {usageMode === "BYOK" && activeMeta !== undefined && configs[activeMeta.id]?.hasKey !== true && (
        <div role="alert" className="rounded-md border border-amber-500/40 bg-amber-500/10 p-3 text-xs text-amber-200">
          <div className="font-medium">{`BYOK active for ${activeMeta.label} but no key stored.`}</div>
          <div>
            {`Sending a message will fail with BYOK_NO_KEY until you save a key below. Switch tabs to ${activeMeta.label} and paste your API key.`}
          </div>
        </div>
      )}

      {usageMode === "BYOK" && (
        <div className="space-y-3">
          <div className="text-xs text-neutral-400">
            <span className="font-medium">Provider</span>{" "}
            {`Active for outgoing requests: ${activeProvider ?? "— choose below —"}`}
          </div>
          <div role="tablist" aria-label="BYOK providers" className="flex flex-wrap gap-1">
            {BYOK_PROVIDERS.map((provider) => {
              const active = provider.id === activeProvider;
              const keyed = configs[provider.id]?.hasKey === true;
              return (
                <button
                  key={provider.id}
                  type="button"
                  role="tab"
                  aria-selected={provider.id === tab}
                  title={active ? `${provider.label} — active BYOK provider` : undefined}
                  onClick={() => setTab(provider.id)}
                  className={`inline-flex items-center gap-1.5 rounded-md px-2 py-1 text-xs ${
                    provider.id === tab ? "bg-surface-4 text-neutral-100" : "text-neutral-400 hover:bg-surface-3"
                  }`}
                >
                  {provider.label}
                  {active && (
                    <span
                      aria-label="Active provider"
                      className="rounded bg-brand-500/20 px-1 text-[10px] text-brand-300"
                    >
                      active
                    </span>
                  )}
                  <span
                    aria-label={keyed ? "Key configured" : "No key stored"}
                    className={`h-1.5 w-1.5 rounded-full ${keyed ? "bg-emerald-400" : "bg-neutral-600"}`}
                  />
                </button>
              );
            })}
          </div>
          {tab === "openai-compatible" && (
            <p className="text-xs text-neutral-500">
              OpenAI-compatible isn't selectable from the global picker. Store the key here, then BYOK fires only when
              you wire the provider into the picker via discovery, or when the gateway routes a custom-base provider
              through this entry.
            </p>
          )}
          {meta.hint !== undefined && <p className="text-xs text-neutral-500">{meta.hint}</p>}
          <div className="flex flex-wrap items-center gap-2">
            <button
              type="button"
              className={buttonClass}
              disabled={isActive || !hasKey || !signedIn}
              title={
                !isActive && !hasKey ? "Save an API key for this provider before activating it for BYOK." : undefined
              }
              onClick={useThisProvider}
            >
              {isActive ? "Active BYOK provider" : hasKey ? "Use this provider for BYOK" : "Save a key to activate"}
            </button>
            {isKnownByokProvider(managedProvider) && managedProvider !== activeProvider && (
              <span className="text-xs text-neutral-500">{`Managed picker is still set to ${managedProvider}.`}</span>
            )}
          </div>
        </div>
      )}

      {multiField ? (
        <form
          className="space-y-2"
          onSubmit={(event) => {
            event.preventDefault();
            void saveMultiField();
          }}
        >
          <div className="text-xs font-medium text-neutral-300">{`Configuration for ${meta.label}`}</div>
          {tab === "azure-openai" && (
            <>
              <Field label="Resource name">
                <input
                  className={inputClass}
                  placeholder="mycompany-prod"
                  value={multi.resource}
                  onChange={setField("resource")}
                />
              </Field>
              <Field label="Deployment">
                <input
                  className={inputClass}
                  placeholder="gpt-5-5"
                  value={multi.deployment}
                  onChange={setField("deployment")}
                />
              </Field>
              <Field label="API version">
                <input
                  className={inputClass}
                  placeholder={AZURE_DEFAULT_API_VERSION}
                  value={multi.apiVersion}
                  onChange={setField("apiVersion")}
                />
              </Field>
              <Field label="API key">
                <input
                  {...secretProps}
                  className={inputClass}
                  placeholder={hasKey ? `Stored: ${config?.masked ?? "••••"}` : "Azure OpenAI api-key"}
                  value={multi.azureKey}
                  onChange={setField("azureKey")}
                />
              </Field>
            </>
          )}
          {tab === "bedrock" && (
            <>
              <Field label="Region">
                <input
                  className={inputClass}
                  placeholder="us-east-1"
                  value={multi.region}
                  onChange={setField("region")}
                />
              </Field>
              <Field label="Access key ID">
                <input
                  className={inputClass}
                  placeholder="AKIA…"
                  value={multi.accessKeyId}
                  onChange={setField("accessKeyId")}
                />
              </Field>
              <Field label="Secret access key">
                <input
                  {...secretProps}
                  className={inputClass}
                  placeholder="AWS secret access key"
                  value={multi.secretAccessKey}
                  onChange={setField("secretAccessKey")}
                />
              </Field>
              <Field label="Session token (optional)">
                <input
                  {...secretProps}
                  className={inputClass}
                  placeholder="STS session token (optional)"
                  value={multi.sessionToken}
                  onChange={setField("sessionToken")}
                />
              </Field>
            </>
          )}
          {tab === "cloudflare-workers-ai" && (
            <>
              <Field label="Account ID">
                <input
                  className={inputClass}
                  placeholder="Cloudflare account ID"
                  value={multi.accountId}
                  onChange={setField("accountId")}
                />
              </Field>
              <Field label="API token">
                <input
                  {...secretProps}
                  className={inputClass}
                  placeholder="Cloudflare API token"
                  value={multi.cloudflareToken}
                  onChange={setField("cloudflareToken")}
                />
              </Field>
            </>
          )}
          {tab === "hf-inference-endpoints" && (
            <>
              <Field label="Endpoint URL">
                <input
                  className={inputClass}
                  placeholder="https://xyz.endpoints.huggingface.cloud"
                  value={multi.endpointUrl}
                  onChange={setField("endpointUrl")}
                />
              </Field>
              <Field label="API token">
                <input
                  {...secretProps}
                  className={inputClass}
                  placeholder="HF API token"
                  value={multi.hfToken}
                  onChange={setField("hfToken")}
                />
              </Field>
            </>
          )}
          <button type="submit" className={buttonClass} disabled={!signedIn || keyBusy || !multiReady}>
            {keyBusy ? "Saving…" : hasKey ? "Replace config" : "Save config"}
          </button>
          <p className="text-xs text-neutral-500">
            {hasKey
              ? `Configured${config?.masked ? ` · ${config.masked}` : ""} · secrets stored encrypted on the gateway.`
              : "Secrets are sent once on save and stored encrypted on the gateway."}
          </p>
        </form>
      ) : (
        <div className="space-y-2">
          <Field label={`API key for ${meta.label}`}>
            <input
              {...secretProps}
              className={inputClass}
              placeholder={hasKey ? `Stored: ${config?.masked ?? "••••"}` : "Paste API key"}
              value={keyInput}
              onChange={(event) => setKeyInput(event.target.value)}
            />
          </Field>
          <div className="flex gap-2">
            <button
              type="button"
              className={buttonClass}
              disabled={!signedIn || keyInput.trim() === "" || keyBusy}
              onClick={() => void saveKey()}
            >
              {keyBusy ? "Saving…" : hasKey ? "Replace key" : "Save key"}
            </button>
            {hasKey && (
              <button type="button" className={buttonClass} disabled={keyBusy} onClick={() => void deleteKey()}>
                Delete
              </button>
            )}
          </div>
          <p className="text-xs text-neutral-500">
            {hasKey
              ? `Configured${config?.masked ? ` · ${config.masked}` : ""} · stored encrypted on the gateway. Never displayed in plaintext after save.${
                  isActive && usageMode === "BYOK" ? " · active for outgoing requests." : ""
                }`
              : `No key stored for ${meta.label} yet.`}
          </p>
        </div>
      )}

      <details className="rounded-md border border-neutral-800 p-3">
        <summary className="cursor-pointer text-xs text-neutral-300">Advanced — base URL & headers</summary>
        <div className="mt-3 space-y-2">
          <Field label={<>Base URL{!meta.baseUrlOptional && <span className="ml-1 text-amber-300">·required</span>}</>}>
            <input
              type="url"
              className={inputClass}
              placeholder={meta.defaultBaseUrl ?? "https://api.example.com/v1"}
              value={baseUrlInput}
              onChange={(event) => setBaseUrlInput(event.target.value)}
            />
          </Field>
          <p className="text-xs text-neutral-500">
            {meta.baseUrlOptional
              ? "Leave empty to use the provider default."
              : "Required for OpenAI-compatible endpoints."}
          </p>
          <Field label="Custom headers (JSON)">
            <textarea
              rows={3}
              className={`${inputClass} font-mono`}
              placeholder='{"X-Custom":"value"}'
              value={headersInput}
              onChange={(event) => setHeadersInput(event.target.value)}
            />
          </Field>
          <div className="flex gap-2">
            <button type="button" className={buttonClass} onClick={saveAdvanced}>
              Save advanced config
            </button>
            <button
              type="button"
              className={buttonClass}
              disabled={!signedIn || !hasKey || discoveryStatus === "loading"}
              title={hasKey ? "Fetch available models from provider" : "Save a key first"}
              onClick={() => void runDiscovery(tab, false, true)}
            >
              {discoveryStatus === "loading" ? "Discovering…" : "Discover models"}
            </button>
          </div>
        </div>
      </details>

      <div className="space-y-2">
        {options.length > 0 ? (
          <Field label={`BYOK model for ${meta.label}`}>
            <select
              className={inputClass}
              value={modelInput || (options[0] ?? "")}
              onChange={(event) => {
                setModelInput(event.target.value);
                store().setProviderConfig(tab, { model: event.target.value });
              }}
            >
              {options.map((model) => (
                <option key={model} value={model}>
                  {model}
                </option>
              ))}
            </select>
          </Field>
        ) : (
          <Field label={`BYOK model for ${meta.label}`}>
            <input
              className={inputClass}
              placeholder={meta.defaultModel ?? "Provider model ID"}
              value={modelInput}
              onChange={(event) => setModelInput(event.target.value)}
            />
          </Field>
        )}
        <div className="flex flex-wrap gap-2">
          <button
            type="button"
            className={buttonClass}
            onClick={() =>
              store().setProviderConfig(tab, { model: modelInput.trim() === "" ? undefined : modelInput.trim() })
            }
          >
            Save model
          </button>
          <button
            type="button"
            className={buttonClass}
            disabled={!hasKey || testingTarget || testTarget === ""}
            title={hasKey ? "Send a tiny ping to confirm the proxy can actually serve this model" : "Save a key first"}
            onClick={() => void testModel(tab, testTarget)}
          >
            {testingTarget ? "Testing…" : "Test"}
          </button>
          <button
            type="button"
            className={buttonClass}
            disabled={!hasKey || options.length === 0 || testAllStatus === "loading"}
            title={hasKey ? `Test all ${options.length} model(s) sequentially` : "Save a key first"}
            onClick={() => void testAll()}
          >
            {testAllStatus === "loading" ? "Testing all…" : "Test all"}
          </button>
        </div>
        {health !== undefined && healthBadge !== null && (
          <div className="flex flex-wrap items-center gap-2 text-xs text-neutral-400">
            <span className={`rounded px-1.5 py-0.5 ${HEALTH_BADGES[healthBadge][2]}`}>
              {`${HEALTH_BADGES[healthBadge][0]} ${HEALTH_BADGES[healthBadge][1]}`}
            </span>
            <span>{`tested ${formatHealthAge(now - health.lastChecked)}`}</span>
            {health.statusCode !== undefined && <span>{`· HTTP ${health.statusCode}`}</span>}
            <button
              type="button"
              className="underline hover:text-neutral-200"
              onClick={() => store().clearModelHealth(tab, modelInput.trim())}
            >
              Clear
            </button>
          </div>
        )}
        {health !== undefined && (health.status === "rejected" || health.status === "error") && isActive && (
          <div
            role="alert"
            className="rounded-md border border-amber-500/40 bg-amber-500/10 p-2 text-xs text-amber-200"
          >
            {`This model failed its last health check (${
              health.status === "rejected"
                ? "rejected by proxy"
                : health.statusCode !== undefined
                  ? `HTTP ${health.statusCode}`
                  : "error"
            }). BYOK requests with this model will likely fail until the provider fixes its registry/router or you switch to a verified model.`}
            {health.message !== undefined && (
              <div className="mt-1">{`Provider said: ${health.message.slice(0, 200)}`}</div>
            )}
          </div>
        )}
        <p className="text-xs text-neutral-500">
          {isActive
            ? "This model is used for outgoing BYOK requests and appears in the desktop model picker while BYOK is active."
            : "Select this provider as active before sending with this model."}
          {options.length > 0 && " Models discovered from the provider are available in this dropdown."}
        </p>
      </div>

      {error !== null && (
        <div role="alert" className="rounded-md border border-red-500/40 bg-red-500/10 p-2 text-xs text-red-200">
          {error}
        </div>
      )}
    </div>
  );
}
