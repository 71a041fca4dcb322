import { useAuthStore } from "../stores/auth-store";
import { useSessionStore } from "../stores/session-store";

type Unsubscribe = () => void;

// Calls `onChange` whenever the signed-in user's id changes (sign-in, sign-out, another user).
function onUserIdChange(onChange: () => void): Unsubscribe {
  let userId = useAuthStore.getState().user?.id ?? null;
  return useAuthStore.subscribe((state) => {
    const next = state.user?.id ?? null;
    if (next === userId) return;
    userId = next;
    onChange();
  });
}

/** From now on a change of user resets the session store and hydrates it under the new user. */
export function bindSessionStoreToAuth(): Unsubscribe {
  return onUserIdChange(() => {
    const session = useSessionStore.getState();
    session.reset();
    void session.hydrate();
  });
}

/** The stores scoped to the signed-in user, cleared on every change of user. */
const authScopedResets: (() => void)[] = [];

/** From now on a change of user runs the auth-scoped reset of the feature stores. */
export function bindDesktopRuntimeToAuth(): Unsubscribe {
  return onUserIdChange(() => {
    for (const reset of authScopedResets) reset();
  });
}
