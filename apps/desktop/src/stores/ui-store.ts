import { create } from "zustand";

export type MainView = "chat" | "operations" | "library" | "todos" | "settings" | "editor";

interface UiState {
  mainView: MainView;
  setMainView: (view: MainView) => void;
}

export const useUiStore = create<UiState>()((set) => ({
  mainView: "chat",
  setMainView: (mainView) => set({ mainView }),
}));
