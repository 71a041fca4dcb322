// Ties the session store and the runtime's state to the signed-in user: each change of the user's id
// (sign-in, sign-out, another account) rebuilds the one and resets the other.
import { useAuthStore } from "../stores/auth-store";
import { useSessionStore } from "../stores/session-store";
import { resetAuthScopedDesktopState } from "./runtime-store-reset";
import { resetWsResumeState } from "./ws-dispatch";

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

let runtimeBound = false;

/**
 * From now on a change of user runs the user-scoped reset and forgets the resume data, so that
 * another account never continues this one's gateway session. Later calls do nothing.
 */
export function bindDesktopRuntimeToAuth(): Unsubscribe {
  if (runtimeBound) return () => {};
  runtimeBound = true;
  return onUserIdChange(() => {
    resetAuthScopedDesktopState();
    resetWsResumeState();
  });
}
