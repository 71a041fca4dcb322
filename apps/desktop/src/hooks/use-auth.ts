import { useAuthStore } from "../stores/auth-store";

// Sign-in itself (password, OAuth, restore) arrives with the account screens; until then a start
// ends signed out, which shows the login screen.
async function completePendingOAuthCallback(): Promise<boolean> {
  return false;
}

async function rehydrate(): Promise<void> {
  useAuthStore.getState().setStatus("signed_out");
}

export function useAuth() {
  const status = useAuthStore((s) => s.status);
  const accessToken = useAuthStore((s) => s.accessToken);
  const user = useAuthStore((s) => s.user);
  return { status, accessToken, user, completePendingOAuthCallback, rehydrate };
}
