// The workspace files and TODOs the user picked to go with the next chat messages. Sending does
// not clear the pick; the workspace-scoped reset does.
import { create } from "zustand";

import type { JsonObject } from "../lib/gateway/gateway-message";

export interface SelectedWorkspaceFile {
  path: string;
  relPath: string;
  name: string;
}

export interface SelectedWorkspaceTodo {
  fileUri: string;
  relativePath?: string;
  line: number;
  text: string;
  type: string;
  riskLevel?: string;
  riskScore?: number;
}

export interface DesktopSelectedContext extends JsonObject {
  source: "desktop_context_picker";
  files: SelectedWorkspaceFile[];
  todos: SelectedWorkspaceTodo[];
}

interface ContextData {
  selectedFiles: SelectedWorkspaceFile[];
  selectedTodos: SelectedWorkspaceTodo[];
}

interface ContextActions {
  toggleFile: (file: SelectedWorkspaceFile) => void;
  toggleTodo: (todo: SelectedWorkspaceTodo) => void;
  clear: () => void;
  /** The pick as the chat sends it, or null when nothing is picked. */
  toPayload: () => DesktopSelectedContext | null;
  reset: () => void;
}

export const todoKey = (todo: SelectedWorkspaceTodo): string =>
  `${todo.relativePath ?? todo.fileUri}:${todo.line}:${todo.type}`;

const initialData: ContextData = { selectedFiles: [], selectedTodos: [] };

export const useContextStore = create<ContextData & ContextActions>()((set, get) => ({
  ...initialData,
  toggleFile: (file) =>
    set((s) =>
      s.selectedFiles.some((f) => f.relPath === file.relPath)
        ? { selectedFiles: s.selectedFiles.filter((f) => f.relPath !== file.relPath) }
        : { selectedFiles: [...s.selectedFiles, file] },
    ),
  toggleTodo: (todo) =>
    set((s) => {
      const key = todoKey(todo);
      return s.selectedTodos.some((t) => todoKey(t) === key)
        ? { selectedTodos: s.selectedTodos.filter((t) => todoKey(t) !== key) }
        : { selectedTodos: [...s.selectedTodos, todo] };
    }),
  clear: () => set({ ...initialData }),
  toPayload: () => {
    const { selectedFiles, selectedTodos } = get();
    if (selectedFiles.length === 0 && selectedTodos.length === 0) return null;
    return { source: "desktop_context_picker", files: selectedFiles, todos: selectedTodos };
  },
  reset: () => set({ ...initialData }),
}));
