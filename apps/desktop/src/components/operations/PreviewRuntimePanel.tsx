import type { MouseEvent } from "react";

import {
  openPreviewUrl,
  scanPreviewPorts,
  startPreviewTunnel,
  stopAllPreviewTunnels,
  stopPreviewTunnel,
} from "../../lib/preview-runner";
import { useCapabilityStore } from "../../stores/capability-store";
import { usePreviewStore, type PreviewProgressStage } from "../../stores/preview-store";
import type { PreviewDetectedPort, PreviewTunnelInfo } from "../../types/native-ipc";
import { BUTTON, Dot, EmptyState, Panel } from "./CockpitParts";

const MAX_SHOWN_PORTS = 6;
const MAX_SHOWN_PROGRESS = 3;

/** Runs a panel action; its failure is already in the store and the connection error. */
function runAction(action: () => Promise<void>): void {
  void action().catch(() => {});
}

function stageClass(stage: PreviewProgressStage): string {
  if (stage === "active") return "text-emerald-400";
  return stage === "error" ? "text-red-400" : "text-amber-400";
}

/** The time of day of a scan timestamp in the user's locale; the text itself when unreadable. */
function scanTimeOfDay(timestamp: string): string {
  const date = new Date(timestamp);
  return Number.isNaN(date.getTime()) ? timestamp : date.toLocaleTimeString();
}

function TunnelLink({ url }: { url: string }) {
  const open = (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    void openPreviewUrl(url);
  };
  return (
    <a href={url} onClick={open} className="truncate font-mono text-xs text-sky-400 hover:underline">
      {url}
    </a>
  );
}

/** "Open" and "Stop" for a port with a tunnel, "Start tunnel" for one without. */
export function PreviewTunnelActions({ port, tunnel }: { port: number; tunnel: PreviewTunnelInfo | undefined }) {
  const starting = usePreviewStore((s) => s.startingPorts.includes(port));
  const stopping = usePreviewStore((s) => s.stoppingPorts.includes(port));
  if (!tunnel) {
    return (
      <button
        type="button"
        className={BUTTON}
        disabled={starting}
        onClick={() => runAction(() => startPreviewTunnel(port))}
      >
        {starting ? "Starting..." : "Start tunnel"}
      </button>
    );
  }
  return (
    <span className="flex shrink-0 gap-1">
      <button type="button" className={BUTTON} onClick={() => void openPreviewUrl(tunnel.url)}>
        Open
      </button>
      <button
        type="button"
        className={BUTTON}
        disabled={stopping}
        onClick={() => runAction(() => stopPreviewTunnel(port))}
      >
        {stopping ? "Stopping..." : "Stop"}
      </button>
    </span>
  );
}

/** One detected port: its status dot, address, name, what serves it, its tunnel and actions. */
export function PreviewPortRow({ port, tunnel }: { port: PreviewDetectedPort; tunnel: PreviewTunnelInfo | undefined }) {
  return (
    <li aria-label={`Port ${port.port}`} className="flex items-center justify-between gap-2 py-1.5">
      <div className="flex min-w-0 flex-col gap-0.5">
        <span className="flex items-center gap-2">
          <Dot tone={tunnel ? "ready" : "idle"} />
          <span className="font-mono">{`:${port.port}`}</span>
          <span className="truncate text-neutral-300">{port.name}</span>
        </span>
        <span className="truncate text-xs text-neutral-500">
          {port.framework || port.title || "Local preview server"}
        </span>
        {tunnel?.url && <TunnelLink url={tunnel.url} />}
      </div>
      <PreviewTunnelActions port={port.port} tunnel={tunnel} />
    </li>
  );
}

/** A tunnel whose port is not among the detected ports. */
export function PreviewTunnelRow({ tunnel }: { tunnel: PreviewTunnelInfo }) {
  return (
    <li aria-label={`Port ${tunnel.port}`} className="flex items-center justify-between gap-2 py-1.5">
      <div className="flex min-w-0 flex-col gap-0.5">
        <span className="font-mono">{`:${tunnel.port}`}</span>
        {tunnel.url && <TunnelLink url={tunnel.url} />}
      </div>
      <PreviewTunnelActions port={tunnel.port} tunnel={tunnel} />
    </li>
  );
}

function TunnelProgress() {
  const progress = usePreviewStore((s) => s.progress);
  if (progress.length === 0) return null;
  return (
    <section aria-label="Tunnel progress" className="rounded border border-neutral-800 p-2 text-xs">
      <h4 className="mb-1 text-neutral-400">Tunnel progress</h4>
      <ul className="flex flex-col gap-1">
        {progress.slice(0, MAX_SHOWN_PROGRESS).map((entry, index) => (
          <li key={`${entry.updatedAt}-${index}`} className="flex justify-between gap-2">
            <span className="min-w-0 truncate">{`Port ${entry.port}: ${entry.message}`}</span>
            <span className={`shrink-0 ${stageClass(entry.stage)}`}>
              {entry.percent === undefined ? entry.stage : `${entry.stage} ${entry.percent}%`}
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}

/** The "Preview runtime" panel: local port scan, public tunnels and their progress. */
export function PreviewRuntimePanel() {
  const clientActive = useCapabilityStore((s) => s.features.client.preview === true);
  const ports = usePreviewStore((s) => s.ports);
  const tunnels = usePreviewStore((s) => s.tunnels);
  const scanning = usePreviewStore((s) => s.scanning);
  const busy = usePreviewStore((s) => s.startingPorts.length > 0 || s.stoppingPorts.length > 0);
  const stopping = usePreviewStore((s) => s.stoppingPorts.length > 0);
  const lastScanAt = usePreviewStore((s) => s.lastScanAt);
  const lastError = usePreviewStore((s) => s.lastError);
  const tunnelOf = (port: number) => tunnels.find((t) => t.port === port);
  const unlisted = tunnels.filter((t) => !ports.some((p) => p.port === t.port));

  return (
    <Panel title="Preview runtime" meta={clientActive ? "Client surface active" : "Runtime only"} id="cockpit-preview">
      <div className="flex flex-wrap items-center gap-2">
        <button
          type="button"
          className={BUTTON}
          disabled={scanning || busy}
          onClick={() => runAction(scanPreviewPorts)}
        >
          {scanning ? "Scanning..." : "Scan ports"}
        </button>
        <button
          type="button"
          className={BUTTON}
          disabled={tunnels.length === 0 || stopping}
          onClick={() => runAction(stopAllPreviewTunnels)}
        >
          Stop all
        </button>
        {lastScanAt !== null && (
          <span className="text-xs text-neutral-500">{`Last scan ${scanTimeOfDay(lastScanAt)}`}</span>
        )}
      </div>
      {lastError !== null && (
        <p role="alert" className="rounded border border-red-500/40 bg-red-500/10 p-2 text-xs text-red-300">
          {lastError}
        </p>
      )}
      {ports.length === 0 && (
        <EmptyState
          title="No detected ports yet"
          detail="Desktop can scan local dev ports and create public preview tunnels through workspace_preview."
        />
      )}
      {ports.length + unlisted.length > 0 && (
        <ul aria-label="Preview ports" className="flex flex-col divide-y divide-neutral-800">
          {ports.slice(0, MAX_SHOWN_PORTS).map((port) => (
            <PreviewPortRow key={port.port} port={port} tunnel={tunnelOf(port.port)} />
          ))}
          {unlisted.map((tunnel) => (
            <PreviewTunnelRow key={tunnel.port} tunnel={tunnel} />
          ))}
        </ul>
      )}
      <TunnelProgress />
    </Panel>
  );
}
