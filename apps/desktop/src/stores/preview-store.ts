import { create } from "zustand";

import type { PreviewDetectedPort, PreviewTunnelInfo } from "../types/native-ipc";

export type PreviewProgressStage = "checking" | "installing" | "starting" | "connecting" | "active" | "error";

/** One step of a tunnel start as shown to the user. */
export interface PreviewTunnelProgress {
  port: number;
  stage: PreviewProgressStage;
  message: string;
  percent?: number;
  /** Milliseconds since the epoch when the entry was recorded. */
  updatedAt: number;
}

export const MAX_PROGRESS_EVENTS = 20;

interface PreviewData {
  /** Ports of the latest scan run from this window. */
  ports: PreviewDetectedPort[];
  /** Tunnels started from this window, newest first, at most one per port. */
  tunnels: PreviewTunnelInfo[];
  localIp: string | null;
  hostname: string | null;
  /** Timestamp text of the latest scan. */
  lastScanAt: string | null;
  scanning: boolean;
  startingPorts: number[];
  stoppingPorts: number[];
  /** Newest first, at most `MAX_PROGRESS_EVENTS`. */
  progress: PreviewTunnelProgress[];
  lastError: string | null;
}

interface PreviewActions {
  beginScan: () => void;
  completeScan: (ports: PreviewDetectedPort[], localIp?: string, hostname?: string, timestamp?: string) => void;
  failScan: (error: string) => void;
  beginTunnelStart: (port: number) => void;
  recordProgress: (port: number, stage: PreviewProgressStage, message: string, percent?: number) => void;
  completeTunnelStart: (tunnel: PreviewTunnelInfo) => void;
  failTunnelStart: (port: number, error: string) => void;
  beginTunnelStop: (port: number) => void;
  completeTunnelStop: (port: number) => void;
  completeStopAll: () => void;
  failTunnelStop: (port: number, error: string) => void;
  setLastError: (error: string | null) => void;
  reset: () => void;
}

const initialData: PreviewData = {
  ports: [],
  tunnels: [],
  localIp: null,
  hostname: null,
  lastScanAt: null,
  scanning: false,
  startingPorts: [],
  stoppingPorts: [],
  progress: [],
  lastError: null,
};

const without = (ports: number[], port: number) => ports.filter((p) => p !== port);
const withPort = (ports: number[], port: number) => (ports.includes(port) ? ports : [...ports, port]);

export const usePreviewStore = create<PreviewData & PreviewActions>()((set) => ({
  ...initialData,
  beginScan: () => set({ scanning: true, lastError: null }),
  completeScan: (ports, localIp, hostname, timestamp) =>
    set({
      ports,
      localIp: localIp ?? null,
      hostname: hostname ?? null,
      lastScanAt: timestamp ?? new Date().toISOString(),
      scanning: false,
      lastError: null,
    }),
  failScan: (error) => set({ scanning: false, lastError: error }),
  beginTunnelStart: (port) => set((s) => ({ startingPorts: withPort(s.startingPorts, port), lastError: null })),
  recordProgress: (port, stage, message, percent) =>
    set((s) => {
      const entry: PreviewTunnelProgress = { port, stage, message, updatedAt: Date.now() };
      if (percent !== undefined) entry.percent = percent;
      return { progress: [entry, ...s.progress].slice(0, MAX_PROGRESS_EVENTS) };
    }),
  completeTunnelStart: (tunnel) =>
    set((s) => ({
      tunnels: [tunnel, ...s.tunnels.filter((t) => t.port !== tunnel.port)],
      startingPorts: without(s.startingPorts, tunnel.port),
      lastError: null,
    })),
  failTunnelStart: (port, error) => set((s) => ({ startingPorts: without(s.startingPorts, port), lastError: error })),
  beginTunnelStop: (port) => set((s) => ({ stoppingPorts: withPort(s.stoppingPorts, port), lastError: null })),
  completeTunnelStop: (port) =>
    set((s) => ({
      tunnels: s.tunnels.filter((t) => t.port !== port),
      stoppingPorts: without(s.stoppingPorts, port),
      lastError: null,
    })),
  completeStopAll: () => set({ tunnels: [], stoppingPorts: [], startingPorts: [], lastError: null }),
  failTunnelStop: (port, error) => set((s) => ({ stoppingPorts: without(s.stoppingPorts, port), lastError: error })),
  setLastError: (lastError) => set({ lastError }),
  reset: () => set({ ...initialData }),
}));
