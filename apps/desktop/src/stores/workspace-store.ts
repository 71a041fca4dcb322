import { create } from "zustand";

import { errorMessage } from "../lib/app/error-text";
import {
  workspaceListFiles,
  workspaceReadFile,
  workspaceWriteFile,
  type FileEntry,
  type ListFilesOpts,
} from "../types/native-ipc";

/** One tab of the editor; tabs are identified by their entry's absolute path. */
export interface OpenFile {
  entry: FileEntry;
  content: string;
  /** The text last read or saved: the tab is dirty while `content` differs from it. */
  savedContent: string;
  openedAt: number;
}

interface WorkspaceData {
  workspacePath: string | null;
  files: FileEntry[];
  loading: boolean;
  error: string | null;
  editorTabs: OpenFile[];
  openFile: OpenFile | null;
  activeFilePath: string | null;
  fileLoading: boolean;
  fileError: string | null;
  saving: boolean;
  saveError: string | null;
}

interface WorkspaceState extends WorkspaceData {
  refresh: (workspacePath: string, opts?: ListFilesOpts) => Promise<void>;
  openFileInEditor: (workspacePath: string, entry: FileEntry) => Promise<boolean>;
  updateOpenFileContent: (entryPath: string, content: string) => void;
  saveOpenFile: (workspacePath: string, entryPath?: string) => Promise<boolean>;
  closeEditorTab: (entryPath: string) => void;
  selectEditorTab: (entryPath: string) => void;
  closeFile: () => void;
  reset: () => void;
}

const initialData = (): WorkspaceData => ({
  workspacePath: null,
  files: [],
  loading: false,
  error: null,
  editorTabs: [],
  openFile: null,
  activeFilePath: null,
  fileLoading: false,
  fileError: null,
  saving: false,
  saveError: null,
});

export const isDirty = (tab: OpenFile): boolean => tab.content !== tab.savedContent;

/** The shown tab and its path, taken from the tab list after a change of it. */
function shown(tabs: OpenFile[], activeFilePath: string | null): Pick<WorkspaceData, "openFile" | "activeFilePath"> {
  const tab = tabs.find((t) => t.entry.path === activeFilePath) ?? null;
  return { openFile: tab, activeFilePath: tab === null ? null : activeFilePath };
}

/**
 * The workspace's listing and the editor's tabs. Operations run on the page's one thread and
 * interleave at their awaits: a listing for a root that is no longer held is dropped, while a
 * file's read answer fills its tab even when another tab became active meanwhile.
 */
export const useWorkspaceStore = create<WorkspaceState>()((set, get) => ({
  ...initialData(),

  refresh: async (workspacePath, opts) => {
    if (workspacePath === "") {
      get().reset();
      return;
    }
    const same = get().workspacePath === workspacePath;
    set({ workspacePath, files: same ? get().files : [], loading: true, error: null });
    try {
      const files = await workspaceListFiles(workspacePath, opts);
      if (get().workspacePath !== workspacePath) return;
      set({ files, loading: false });
    } catch (error) {
      if (get().workspacePath !== workspacePath) return;
      set({ error: errorMessage(error), loading: false });
    }
  },

  openFileInEditor: async (workspacePath, entry) => {
    if (entry.kind !== "file" || workspacePath === "") return false;
    const existing = get().editorTabs.find((t) => t.entry.path === entry.path);
    if (existing !== undefined) {
      set({ openFile: existing, activeFilePath: entry.path, fileError: null });
      return true;
    }
    const placeholder: OpenFile = { entry, content: "", savedContent: "", openedAt: Date.now() };
    set({
      editorTabs: [...get().editorTabs, placeholder],
      openFile: placeholder,
      activeFilePath: entry.path,
      fileLoading: true,
      fileError: null,
      saveError: null,
    });
    try {
      const content = await workspaceReadFile(workspacePath, entry.relPath);
      const opened: OpenFile = { ...placeholder, content, savedContent: content };
      const editorTabs = get().editorTabs.map((t) => (t.entry.path === entry.path ? opened : t));
      const active = get().activeFilePath === entry.path;
      set({ editorTabs, fileLoading: false, ...(active ? { openFile: opened } : {}) });
      return true;
    } catch (error) {
      const editorTabs = get().editorTabs.filter((t) => t.entry.path !== entry.path);
      const wasActive = get().activeFilePath === entry.path;
      set({
        editorTabs,
        fileLoading: false,
        fileError: errorMessage(error),
        ...(wasActive ? { openFile: null, activeFilePath: null } : {}),
      });
      return false;
    }
  },

  updateOpenFileContent: (entryPath, content) => {
    const editorTabs = get().editorTabs.map((t) => (t.entry.path === entryPath ? { ...t, content } : t));
    set({ editorTabs, ...shown(editorTabs, get().activeFilePath) });
  },

  saveOpenFile: async (workspacePath, entryPath) => {
    const target = entryPath ?? get().activeFilePath;
    const tab = get().editorTabs.find((t) => t.entry.path === target);
    if (tab === undefined || workspacePath === "") return false;
    const sent = tab.content;
    set({ saving: true, saveError: null });
    try {
      await workspaceWriteFile(workspacePath, tab.entry.relPath, sent);
      const editorTabs = get().editorTabs.map((t) =>
        t.entry.path === tab.entry.path ? { ...t, savedContent: sent } : t,
      );
      set({ editorTabs, saving: false, ...shown(editorTabs, get().activeFilePath) });
      return true;
    } catch (error) {
      set({ saving: false, saveError: errorMessage(error) });
      return false;
    }
  },

  closeEditorTab: (entryPath) => {
    const editorTabs = get().editorTabs.filter((t) => t.entry.path !== entryPath);
    if (get().activeFilePath !== entryPath) {
      set({ editorTabs });
      return;
    }
    const last = editorTabs[editorTabs.length - 1] ?? null;
    set({
      editorTabs,
      openFile: last,
      activeFilePath: last?.entry.path ?? null,
      fileError: null,
      saveError: null,
    });
  },

  selectEditorTab: (entryPath) => {
    const tab = get().editorTabs.find((t) => t.entry.path === entryPath);
    if (tab === undefined) return;
    set({ openFile: tab, activeFilePath: entryPath, fileError: null, saveError: null });
  },

  closeFile: () => set({ editorTabs: [], openFile: null, activeFilePath: null, fileError: null, saveError: null }),

  reset: () => set(initialData()),
}));
