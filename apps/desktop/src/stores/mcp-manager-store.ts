import { create } from "zustand";

export type McpServerStatus =
  "installed" | "configured" | "starting" | "running" | "stopped" | "failed" | "uninstalling";

export interface McpToolDescriptor {
  name: string;
  description?: string;
  requiresApproval: boolean;
}

export interface McpServerEntry {
  id: string;
  displayName: string;
  command: string;
  args: string[];
  status: McpServerStatus;
  installedAt: number;
  lastStartedAt?: number;
  lastFailureReason?: string;
  tools: McpToolDescriptor[];
}

export interface McpAvailableServerEntry {
  id: string;
  displayName: string;
  description?: string;
  command?: string;
  args?: string[];
  toolCount?: number;
}

interface McpData {
  servers: McpServerEntry[];
  availableServers: McpAvailableServerEntry[];
  busyServerIds: string[];
  error: string | null;
}

interface McpActions {
  upsert: (entry: McpServerEntry) => void;
  setInstalled: (entries: McpServerEntry[]) => void;
  setAvailable: (entries: McpAvailableServerEntry[]) => void;
  setBusy: (id: string, busy: boolean) => void;
  setError: (error: string | null) => void;
  setStatus: (id: string, status: McpServerStatus, failureReason?: string) => void;
  remove: (id: string) => void;
  reset: () => void;
}

/** The colour family of a status, shown as a dot with the classes kv-dot and kv-dot--<tone>. */
export type McpServerTone = "ready" | "wait" | "idle" | "error";

const PRESENTATION: Record<McpServerStatus, { tone: McpServerTone; label: string }> = {
  running: { tone: "ready", label: "Running" },
  starting: { tone: "wait", label: "Starting" },
  uninstalling: { tone: "wait", label: "Uninstalling" },
  failed: { tone: "error", label: "Failed" },
  stopped: { tone: "idle", label: "Stopped" },
  installed: { tone: "idle", label: "Installed" },
  configured: { tone: "idle", label: "Configured" },
};

export function mcpServerTone(status: McpServerStatus): McpServerTone {
  return PRESENTATION[status].tone;
}

export function mcpServerLabel(status: McpServerStatus): string {
  return PRESENTATION[status].label;
}

const initialData: McpData = { servers: [], availableServers: [], busyServerIds: [], error: null };

export const useMcpManagerStore = create<McpData & McpActions>()((set) => ({
  ...initialData,
  upsert: (entry) =>
    set((s) => ({
      servers: [...s.servers.filter((e) => e.id !== entry.id), entry],
      availableServers: s.availableServers.filter((e) => e.id !== entry.id),
    })),
  setInstalled: (servers) =>
    set((s) => ({
      servers,
      availableServers: s.availableServers.filter((a) => !servers.some((e) => e.id === a.id)),
    })),
  setAvailable: (availableServers) => set({ availableServers }),
  setBusy: (id, busy) =>
    set((s) => {
      const rest = s.busyServerIds.filter((b) => b !== id);
      return { busyServerIds: busy ? [...rest, id] : rest };
    }),
  setError: (error) => set({ error }),
  setStatus: (id, status, failureReason) =>
    set((s) => ({
      servers: s.servers.map((e) => {
        if (e.id !== id) return e;
        const next: McpServerEntry = { ...e, status };
        if (failureReason !== undefined) next.lastFailureReason = failureReason;
        if (status === "running") next.lastStartedAt = Date.now();
        return next;
      }),
    })),
  remove: (id) => set((s) => ({ servers: s.servers.filter((e) => e.id !== id) })),
  reset: () => set({ ...initialData }),
}));
