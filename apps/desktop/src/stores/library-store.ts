import { create } from "zustand";

interface LibraryState {
  /** Set when the library view is to open the skill editor. */
  editorRequested: boolean;
  requestEditor: () => void;
  clearEditorRequest: () => void;
}

export const useLibraryStore = create<LibraryState>()((set) => ({
  editorRequested: false,
  requestEditor: () => set({ editorRequested: true }),
  clearEditorRequest: () => set({ editorRequested: false }),
}));
