// The MCP servers of this desktop session: the installed servers with their tools, the gateway's
// marketplace and a form for a custom server. Every action only asks the gateway, which starts and
// stops servers on the desktop in turn; the panel keeps no state beyond its form.
import { useEffect, useState, type FormEvent } from "react";

import { errorMessage } from "../../lib/app/error-text";
import {
  addCustomMcpServer,
  installMcpServer,
  requestMcpHydration,
  toggleMcpServer,
  uninstallMcpServer,
} from "../../lib/mcp-runtime";
import { isMcpEnabled } from "../../lib/operations/git-health";
import { useCapabilityStore } from "../../stores/capability-store";
import {
  mcpServerLabel,
  mcpServerTone,
  useMcpManagerStore,
  type McpAvailableServerEntry,
  type McpServerEntry,
} from "../../stores/mcp-manager-store";
import { BUTTON, Dot } from "./CockpitParts";

const SHOWN_TOOLS = 6;
const SHOWN_MARKETPLACE = 6;
const APPROVAL_TITLE = "Requires Desktop user approval before dispatch";
const AUTO_RUN_TITLE = "Auto-runnable tool";
const ARGS_NOT_LIST = "Args must be a JSON string array.";
const ENV_NOT_OBJECT = "Env must be a JSON object.";
const DASHED = "rounded border border-dashed border-neutral-800 p-2 text-xs text-neutral-500";
const INPUT = "rounded border border-neutral-700 bg-black/30 px-2 py-1 font-mono text-xs text-neutral-100";

/**
 * Runs one request of the panel. A request whose message cannot be sent gets no answer from the
 * gateway, so its busy mark is taken back and the failure is shown in the banner.
 */
function send(serverId: string, request: () => Promise<void>): void {
  void request().catch((failure: unknown) => {
    const store = useMcpManagerStore.getState();
    store.setBusy(serverId, false);
    store.setError(errorMessage(failure));
  });
}

function hydrateOrReport(): void {
  void requestMcpHydration().catch((failure: unknown) => useMcpManagerStore.getState().setError(errorMessage(failure)));
}

function McpServerRow({ server, busy }: { server: McpServerEntry; busy: boolean }) {
  const active = server.status === "running" || server.status === "starting";
  const toggleLabel = active ? "Stop" : "Start";
  return (
    <li
      data-testid="mcp-manager-server"
      data-status={server.status}
      aria-label={server.displayName}
      className="flex flex-col gap-2 rounded border border-neutral-800 p-2 text-xs"
    >
      <div className="flex items-center justify-between gap-2">
        <span className="flex min-w-0 items-center gap-2">
          <Dot tone={mcpServerTone(server.status)} />
          <span className="truncate text-sm text-neutral-100">{server.displayName}</span>
          <span className="text-[10px] tracking-wide text-neutral-400 uppercase">{mcpServerLabel(server.status)}</span>
        </span>
        <span className="flex shrink-0 gap-1">
          <button
            type="button"
            className={BUTTON}
            title={`${toggleLabel} ${server.displayName}`}
            disabled={busy}
            onClick={() => send(server.id, () => toggleMcpServer(server.id, !active))}
          >
            {toggleLabel}
          </button>
          <button
            type="button"
            className={BUTTON}
            title={`Uninstall ${server.displayName}`}
            disabled={busy}
            onClick={() => send(server.id, () => uninstallMcpServer(server.id))}
          >
            Uninstall
          </button>
        </span>
      </div>
      <code className="font-mono break-all text-neutral-400">{[server.command, ...server.args].join(" ")}</code>
      {server.status === "failed" && server.lastFailureReason && (
        <p className="text-red-400">{server.lastFailureReason}</p>
      )}
      {server.tools.length > 0 && (
        <ul className="flex flex-wrap gap-1">
          {server.tools.slice(0, SHOWN_TOOLS).map((tool) => (
            <li
              key={tool.name}
              data-testid="mcp-manager-tool"
              data-requires-approval={tool.requiresApproval ? "true" : "false"}
              title={tool.requiresApproval ? APPROVAL_TITLE : AUTO_RUN_TITLE}
              className={
                tool.requiresApproval
                  ? "rounded border border-amber-500/40 bg-amber-500/10 px-1.5 py-0.5 font-mono text-amber-300"
                  : "rounded border border-neutral-700 px-1.5 py-0.5 font-mono text-neutral-400"
              }
            >
              {tool.name}
            </li>
          ))}
        </ul>
      )}
    </li>
  );
}

function MarketplaceList({ servers, busyIds }: { servers: McpAvailableServerEntry[]; busyIds: string[] }) {
  if (servers.length === 0) return <p className={DASHED}>No marketplace servers available for this account.</p>;
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center justify-between">
        <h4 className="text-xs font-medium text-neutral-300">Marketplace</h4>
        <button type="button" className={BUTTON} onClick={hydrateOrReport}>
          Refresh
        </button>
      </div>
      <ul className="flex flex-col gap-2">
        {servers.slice(0, SHOWN_MARKETPLACE).map((server) => (
          <li
            key={server.id}
            aria-label={server.displayName}
            className="flex flex-col gap-1 rounded border border-neutral-800 p-2 text-xs"
          >
            <div className="flex items-center justify-between gap-2">
              <span className="text-sm text-neutral-100">{server.displayName}</span>
              <button
                type="button"
                className={BUTTON}
                title={`Install ${server.displayName}`}
                disabled={busyIds.includes(server.id)}
                onClick={() => send(server.id, () => installMcpServer(server.id))}
              >
                Install
              </button>
            </div>
            {server.description && <p className="line-clamp-2 text-neutral-400">{server.description}</p>}
            <span className="text-neutral-500">
              {`${server.toolCount ?? 0} tools`}
              {server.command && <code className="ml-2 font-mono">{server.command}</code>}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}

/** The form's args and env texts as a launch configuration's lists, or the reason they are not. */
function parseLaunchTexts(argsText: string, envText: string): { args: string[]; env: Record<string, string> } | string {
  let args: unknown;
  let env: unknown;
  try {
    args = JSON.parse(argsText);
    env = JSON.parse(envText);
  } catch (failure) {
    return errorMessage(failure);
  }
  if (!Array.isArray(args) || !args.every((arg) => typeof arg === "string")) return ARGS_NOT_LIST;
  if (typeof env !== "object" || env === null || Array.isArray(env)) return ENV_NOT_OBJECT;
  return {
    args: args as string[],
    env: Object.fromEntries(Object.entries(env).map(([key, value]) => [key, String(value)])),
  };
}

function CustomServerForm() {
  const [open, setOpen] = useState(false);
  const [serverId, setServerId] = useState("");
  const [command, setCommand] = useState("npx");
  const [argsText, setArgsText] = useState("[]");
  const [envText, setEnvText] = useState("{}");
  const [formError, setFormError] = useState<string | null>(null);

  if (!open) {
    return (
      <div>
        <button type="button" className={BUTTON} onClick={() => setOpen(true)}>
          Custom server
        </button>
      </div>
    );
  }

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const parsed = parseLaunchTexts(argsText, envText);
    if (typeof parsed === "string") {
      setFormError(parsed);
      return;
    }
    const { args, env } = parsed;
    send(serverId, () =>
      addCustomMcpServer({ serverId, command, args, env, source: "local", localApprovalGranted: true }),
    );
    setFormError(null);
  };

  return (
    <form
      aria-label="Custom server"
      onSubmit={submit}
      className="flex flex-col gap-2 rounded border border-neutral-800 p-2 text-xs"
    >
      <div className="flex items-center justify-between">
        <h4 className="font-medium text-neutral-300">Custom server</h4>
        <button type="button" className={BUTTON} onClick={() => setOpen(false)}>
          Close
        </button>
      </div>
      <input
        aria-label="Server id"
        className={INPUT}
        placeholder="server-id"
        value={serverId}
        onChange={(e) => setServerId(e.target.value)}
      />
      <input
        aria-label="Command"
        className={INPUT}
        placeholder="npx"
        value={command}
        onChange={(e) => setCommand(e.target.value)}
      />
      <textarea
        aria-label="Args"
        className={INPUT}
        rows={2}
        value={argsText}
        onChange={(e) => setArgsText(e.target.value)}
      />
      <textarea
        aria-label="Env"
        className={INPUT}
        rows={2}
        value={envText}
        onChange={(e) => setEnvText(e.target.value)}
      />
      {formError && <p className="text-[11px] text-red-400">{formError}</p>}
      <div>
        <button type="submit" className={BUTTON}>
          Add and start
        </button>
      </div>
    </form>
  );
}

function McpUnavailable({ roleOffersMcp }: { roleOffersMcp: boolean }) {
  return (
    <div className="flex flex-col gap-2">
      <div data-testid="mcp-manager-unavailable" className="flex flex-col gap-1 rounded border border-neutral-800 p-2">
        <span className="flex items-center gap-2 text-xs">
          <Dot tone="idle" />
          <span className="text-neutral-200">MCP servers</span>
          <span className="text-neutral-500">Unsupported on Desktop</span>
        </span>
        <p className="text-xs text-neutral-400">
          Desktop MCP runs as a native Desktop runner and never depends on VSCode. This session did not negotiate{" "}
          <code className="font-mono">mcp</code> or <code className="font-mono">workspace_mcp</code>, so discovery and
          execution stay disabled for this runtime.
        </p>
        {!roleOffersMcp && (
          <p className="text-xs text-neutral-400">MCP is not part of the Desktop runtime contract for this client.</p>
        )}
      </div>
      <div className={DASHED}>
        <div className="flex items-center justify-between">
          <span className="text-neutral-300">Server lifecycle</span>
          <span>disabled</span>
        </div>
        <p>Future states: installed → configured → starting → running → stopped/failed/uninstalling.</p>
        <p>Tool approval gating will be driven by capability state, not static fake tools.</p>
      </div>
    </div>
  );
}

export function McpManagerPanel() {
  const hydrated = useCapabilityStore((s) => s.hydrated);
  const enabled = useCapabilityStore((s) => isMcpEnabled(s.features.client));
  const roleOffersMcp = useCapabilityStore((s) => isMcpEnabled(s.features.role));
  const servers = useMcpManagerStore((s) => s.servers);
  const availableServers = useMcpManagerStore((s) => s.availableServers);
  const busyIds = useMcpManagerStore((s) => s.busyServerIds);
  const error = useMcpManagerStore((s) => s.error);

  useEffect(() => {
    if (hydrated && enabled) hydrateOrReport();
  }, [hydrated, enabled]);

  if (!hydrated) return <p className="text-xs text-neutral-500">Waiting for capability handshake…</p>;
  if (!enabled) return <McpUnavailable roleOffersMcp={roleOffersMcp} />;
  return (
    <div className="flex flex-col gap-3">
      {error && (
        <p role="alert" className="rounded border border-red-500/40 bg-red-500/10 p-2 text-xs text-red-300">
          {error}
        </p>
      )}
      {servers.length > 0 ? (
        <ul data-testid="mcp-manager-active" aria-label="MCP servers" className="flex flex-col gap-2">
          {servers.map((server) => (
            <McpServerRow key={server.id} server={server} busy={busyIds.includes(server.id)} />
          ))}
        </ul>
      ) : (
        <p data-testid="mcp-manager-empty" className="text-xs text-neutral-500">
          No MCP servers installed.
        </p>
      )}
      <MarketplaceList servers={availableServers} busyIds={busyIds} />
      <CustomServerForm />
    </div>
  );
}
