import { create } from "zustand";

import type { User } from "../types/user";

export type AuthStatus = "signed_out" | "signing_in" | "signed_in";

export interface AuthState {
  status: AuthStatus;
  accessToken: string | null;
  user: User | null;
  setStatus: (status: AuthStatus) => void;
  /** Signs in with the token and user; a refresh token given here is ignored. */
  setSession: (session: { accessToken: string; refreshToken?: string | null; user: User }) => void;
  clearSession: () => void;
  reset: () => void;
}

export const useAuthStore = create<AuthState>()((set) => ({
  status: "signed_out",
  accessToken: null,
  user: null,
  setStatus: (status) => set({ status }),
  setSession: ({ accessToken, user }) => set({ status: "signed_in", accessToken, user }),
  clearSession: () => set({ status: "signed_out", accessToken: null, user: null }),
  reset: () => set({ status: "signed_out", accessToken: null, user: null }),
}));
