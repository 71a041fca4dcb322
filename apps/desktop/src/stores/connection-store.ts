import { create } from "zustand";

export type ConnectionStatus = "disconnected" | "connecting" | "connected" | "reconnecting";
export type RuntimeConnectionState = "idle" | "awaiting_handshake" | "ready";

interface ConnectionData {
  /** The link to the gateway as last reported. */
  status: ConnectionStatus;
  /** "ready" once the gateway acknowledged this desktop runtime with a session id. */
  runtimeState: RuntimeConnectionState;
  /** The latest connection or feature error shown to the user. */
  lastError: string | null;
}

interface ConnectionActions {
  setStatus: (status: ConnectionStatus) => void;
  setRuntimeState: (runtimeState: RuntimeConnectionState) => void;
  setError: (lastError: string | null) => void;
  reset: () => void;
}

const initialData: ConnectionData = { status: "disconnected", runtimeState: "idle", lastError: null };

export const useConnectionStore = create<ConnectionData & ConnectionActions>()((set) => ({
  ...initialData,
  setStatus: (status) => set({ status }),
  setRuntimeState: (runtimeState) => set({ runtimeState }),
  setError: (lastError) => set({ lastError }),
  reset: () => set({ ...initialData }),
}));
