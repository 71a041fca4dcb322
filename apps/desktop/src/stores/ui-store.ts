import { create } from "zustand";

import { loadStore } from "../lib/app/plugin-store";

export type MainView = "chat" | "operations" | "library" | "todos" | "settings" | "editor";

export const SIDEBAR_COLLAPSED_KEY = "ui.sidebarCollapsed";
const PREFS_FILE = "prefs.json";

interface UIState {
  sidebarCollapsed: boolean;
  hydrated: boolean;
  mainView: MainView;
  commandPaletteOpen: boolean;
  mobilePromoOpen: boolean;
  /** Reads the stored sidebar state once per page; any failure leaves the sidebar as it is. */
  hydrate: () => Promise<void>;
  toggleSidebar: () => void;
  setSidebarCollapsed: (collapsed: boolean) => void;
  setMainView: (view: MainView) => void;
  openCommandPalette: () => void;
  closeCommandPalette: () => void;
  openMobilePromo: () => void;
  closeMobilePromo: () => void;
}

// Writes are not queued against each other; a failed write leaves the value in memory.
async function persistSidebarCollapsed(collapsed: boolean): Promise<void> {
  try {
    const prefs = await loadStore(PREFS_FILE);
    await prefs.set(SIDEBAR_COLLAPSED_KEY, collapsed);
    await prefs.save();
  } catch {
    // The value in memory stands.
  }
}

/** The frame's state. One per page and never reset: a sign-out keeps the view and the sidebar. */
export const useUIStore = create<UIState>()((set, get) => ({
  sidebarCollapsed: false,
  hydrated: false,
  mainView: "chat",
  commandPaletteOpen: false,
  mobilePromoOpen: false,
  hydrate: async () => {
    if (get().hydrated) return;
    try {
      const stored = await (await loadStore(PREFS_FILE)).get(SIDEBAR_COLLAPSED_KEY);
      set({ sidebarCollapsed: typeof stored === "boolean" ? stored : false, hydrated: true });
    } catch {
      set({ hydrated: true });
    }
  },
  toggleSidebar: () => get().setSidebarCollapsed(!get().sidebarCollapsed),
  setSidebarCollapsed: (sidebarCollapsed) => {
    set({ sidebarCollapsed });
    void persistSidebarCollapsed(sidebarCollapsed);
  },
  setMainView: (mainView) => set({ mainView }),
  openCommandPalette: () => set({ commandPaletteOpen: true }),
  closeCommandPalette: () => set({ commandPaletteOpen: false }),
  openMobilePromo: () => set({ mobilePromoOpen: true }),
  closeMobilePromo: () => set({ mobilePromoOpen: false }),
}));
