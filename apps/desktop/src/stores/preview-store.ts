import { create } from "zustand";

import type { PreviewDetectedPort, PreviewScanResult, PreviewTunnelInfo } from "../types/native-ipc";

export interface PreviewProgressEntry {
  port: number;
  stage: string;
  message: string;
  percent?: number;
  ts: number;
}

const MAX_PROGRESS = 20;

interface PreviewData {
  ports: PreviewDetectedPort[];
  tunnels: PreviewTunnelInfo[];
  localIp: string | null;
  hostname: string | null;
  lastScanAt: number | null;
  scanning: boolean;
  startingPorts: number[];
  stoppingPorts: number[];
  /** Newest first, at most 20. */
  progress: PreviewProgressEntry[];
  lastError: string | null;
}

interface PreviewActions {
  beginScan: () => void;
  completeScan: (result: PreviewScanResult) => void;
  failScan: (error: string) => void;
  failTunnelStart: (port: number, error: string) => void;
  recordProgress: (entry: Omit<PreviewProgressEntry, "ts">) => void;
  beginTunnelStop: (port: number) => void;
  completeTunnelStop: (port: number) => void;
  failTunnelStop: (port: number, error: string) => void;
  completeStopAll: () => void;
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

function scanTime(timestamp: unknown): number {
  const parsed = typeof timestamp === "string" ? Date.parse(timestamp) : Number.NaN;
  return Number.isFinite(parsed) ? parsed : Date.now();
}

const without = (ports: number[], port: number) => ports.filter((p) => p !== port);
const withPort = (ports: number[], port: number) => (ports.includes(port) ? ports : [...ports, port]);

export const usePreviewStore = create<PreviewData & PreviewActions>()((set) => ({
  ...initialData,
  beginScan: () => set({ scanning: true, lastError: null }),
  completeScan: (result) =>
    set({
      scanning: false,
      ports: result.ports,
      localIp: result.localIp ?? null,
      hostname: result.hostname ?? null,
      lastScanAt: scanTime(result.timestamp),
    }),
  failScan: (error) => set({ scanning: false, lastError: error }),
  failTunnelStart: (port, error) => set((s) => ({ startingPorts: without(s.startingPorts, port), lastError: error })),
  recordProgress: (entry) =>
    set((s) => ({ progress: [{ ...entry, ts: Date.now() }, ...s.progress].slice(0, MAX_PROGRESS) })),
  beginTunnelStop: (port) => set((s) => ({ stoppingPorts: withPort(s.stoppingPorts, port), lastError: null })),
  completeTunnelStop: (port) =>
    set((s) => ({
      stoppingPorts: without(s.stoppingPorts, port),
      tunnels: s.tunnels.filter((t) => t.port !== port),
    })),
  failTunnelStop: (port, error) => set((s) => ({ stoppingPorts: without(s.stoppingPorts, port), lastError: error })),
  completeStopAll: () => set({ tunnels: [], stoppingPorts: [] }),
  setLastError: (lastError) => set({ lastError }),
  reset: () => set({ ...initialData }),
}));
