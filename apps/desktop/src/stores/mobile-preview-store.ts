import { create } from "zustand";

import {
  DEFAULT_MOBILE_PREVIEW_DEVICE,
  type MobilePreviewDevicePreset,
  type MobilePreviewError,
  type MobilePreviewLifecycleEvent,
  type MobilePreviewLifecyclePhase,
  type MobilePreviewLogEvent,
  type MobilePreviewLogStream,
  type MobilePreviewSetupStatus,
  type MobilePreviewStartResult,
} from "../lib/mobile-preview";

/** The store keeps at most this many of the newest output lines. */
export const MOBILE_PREVIEW_UI_LOG_LIMIT = 500;

const LIFECYCLE_ERROR = "Mobile preview encountered an error.";

export interface MobilePreviewActiveSession {
  projectRoot: string;
  port: number;
  pid: number;
  /** The latest phase seen. */
  phase: MobilePreviewLifecyclePhase;
  /** Wall-clock milliseconds when the session was set. */
  startedAt: number;
}

export interface MobilePreviewLogLine {
  stream: MobilePreviewLogStream;
  line: string;
  receivedAt: number;
}

export type MobilePreviewWindowState = "closed" | "opening" | "open";

interface MobilePreviewData {
  workspacePath: string | null;
  selectedProjectRoot: string | null;
  selectedDevice: MobilePreviewDevicePreset;
  setupStatus: MobilePreviewSetupStatus | null;
  setupLoading: boolean;
  session: MobilePreviewActiveSession | null;
  logLines: MobilePreviewLogLine[];
  windowState: MobilePreviewWindowState;
  lastError: MobilePreviewError | null;
}

interface MobilePreviewActions {
  setWorkspacePath: (path: string | null) => void;
  selectProjectRoot: (root: string | null) => void;
  selectDevice: (preset: MobilePreviewDevicePreset) => void;
  beginSetup: () => void;
  setSetupStatus: (status: MobilePreviewSetupStatus | null) => void;
  applyStartResult: (result: MobilePreviewStartResult) => void;
  applyLogEvent: (event: MobilePreviewLogEvent) => void;
  applyLifecycleEvent: (event: MobilePreviewLifecycleEvent) => void;
  clearSession: () => void;
  clearLogs: () => void;
  setWindowState: (state: MobilePreviewWindowState) => void;
  setError: (error: MobilePreviewError | null) => void;
  reset: () => void;
}

export type MobilePreviewState = MobilePreviewData & MobilePreviewActions;

const initialData: MobilePreviewData = {
  workspacePath: null,
  selectedProjectRoot: null,
  selectedDevice: DEFAULT_MOBILE_PREVIEW_DEVICE,
  setupStatus: null,
  setupLoading: false,
  session: null,
  logLines: [],
  windowState: "closed",
  lastError: null,
};

/** Everything that belongs to one project: its session, its output and the window showing it. */
function clearedProject(): Pick<MobilePreviewData, "session" | "logLines" | "windowState" | "lastError"> {
  return { session: null, logLines: [], windowState: "closed", lastError: null };
}

// Events carry the project they belong to; while a project is selected, only its own apply.
function isOtherProject(selected: string | null, projectRoot: string): boolean {
  return selected !== null && selected !== "" && selected !== projectRoot;
}

function projectToSelect(current: string | null, status: MobilePreviewSetupStatus | null): string | null {
  if (current !== null) return current;
  if (status === null) return null;
  if (typeof status.selected === "string") return status.selected;
  return status.candidates[0]?.root ?? null;
}

function phaseChange(
  state: MobilePreviewData,
  event: MobilePreviewLifecycleEvent,
): Partial<MobilePreviewData> | MobilePreviewData {
  switch (event.phase) {
    case "started":
      if (event.port === undefined || event.pid === undefined) return state;
      return {
        session: {
          projectRoot: event.projectRoot,
          port: event.port,
          pid: event.pid,
          phase: "started",
          startedAt: Date.now(),
        },
        lastError: null,
      };
    case "restarting":
      return state.session === null ? state : { session: { ...state.session, phase: "restarting" } };
    case "stopped":
    case "exited":
      return { session: null, windowState: "closed" };
    case "error":
      return {
        session: null,
        windowState: "closed",
        lastError: { code: "unknown", message: event.message ?? LIFECYCLE_ERROR },
      };
  }
}

/**
 * The mobile preview as this window knows it: the bound workspace, the chosen project and device,
 * the setup check's reply, the running session, its recent output and the preview window's state.
 * Each window has its own copy; the copies meet only through the native events.
 */
export const useMobilePreviewStore = create<MobilePreviewState>()((set) => ({
  ...initialData,

  setWorkspacePath: (path) =>
    set((state) =>
      path === state.workspacePath
        ? state
        : {
            workspacePath: path,
            selectedProjectRoot: null,
            setupStatus: null,
            setupLoading: false,
            ...clearedProject(),
          },
    ),

  selectProjectRoot: (root) =>
    set((state) => (root === state.selectedProjectRoot ? state : { selectedProjectRoot: root, ...clearedProject() })),

  selectDevice: (preset) => set({ selectedDevice: preset }),

  beginSetup: () => set({ setupLoading: true, lastError: null }),

  setSetupStatus: (status) =>
    set((state) => ({
      setupStatus: status,
      setupLoading: false,
      selectedProjectRoot: projectToSelect(state.selectedProjectRoot, status),
    })),

  applyStartResult: (result) =>
    set({
      session: {
        projectRoot: result.projectRoot,
        port: result.port,
        pid: result.pid,
        phase: "started",
        startedAt: Date.now(),
      },
      logLines: [],
      lastError: null,
    }),

  applyLogEvent: (event) =>
    set((state) => {
      if (isOtherProject(state.selectedProjectRoot, event.projectRoot)) return state;
      const kept =
        state.logLines.length >= MOBILE_PREVIEW_UI_LOG_LIMIT
          ? state.logLines.slice(state.logLines.length - (MOBILE_PREVIEW_UI_LOG_LIMIT - 1))
          : state.logLines;
      return { logLines: [...kept, { stream: event.stream, line: event.line, receivedAt: Date.now() }] };
    }),

  applyLifecycleEvent: (event) =>
    set((state) => (isOtherProject(state.selectedProjectRoot, event.projectRoot) ? state : phaseChange(state, event))),

  clearSession: () => set({ session: null, windowState: "closed" }),
  clearLogs: () => set({ logLines: [] }),
  setWindowState: (windowState) => set({ windowState }),
  setError: (lastError) => set({ lastError }),
  reset: () => set((state) => ({ ...initialData, selectedDevice: state.selectedDevice })),
}));
