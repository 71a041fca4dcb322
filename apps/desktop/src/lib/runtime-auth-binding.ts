// Ties the session store and the runtime's state to the signed-in user: each change of the user's id
// (sign-in, sign-out, another account) rebuilds the one and resets the other, which is also reset
// whenever no signed-in session with an access token is held.
import { useAuthStore, type AuthState } from "../stores/auth-store";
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

const holdsSession = (state: AuthState) =>
  state.status === "signed_in" && state.accessToken !== null && state.accessToken !== "";

/**
 * Calls `onChange` whenever the signed-in user's id changes, and whenever the store stops holding
 * a signed-in session with an access token (signed out, signing in again, or the token gone while
 * the user stays); once for an update that does both.
 */
function onUserOrSessionLoss(onChange: () => void): Unsubscribe {
  let userId = useAuthStore.getState().user?.id ?? null;
  let held = holdsSession(useAuthStore.getState());
  return useAuthStore.subscribe((state) => {
    const nextUserId = state.user?.id ?? null;
    const nextHeld = holdsSession(state);
    const lost = held && !nextHeld;
    const changed = nextUserId !== userId;
    userId = nextUserId;
    held = nextHeld;
    if (changed || lost) onChange();
  });
}

/**
 * From now on a change of user, and the loss of the signed-in session or its access token, run
 * the user-scoped reset and forget the resume data, so that another account never continues this
 * one's gateway session. Later calls do nothing.
 */
export function bindDesktopRuntimeToAuth(): Unsubscribe {
  if (runtimeBound) return () => {};
  runtimeBound = true;
  return onUserOrSessionLoss(() => {
    resetAuthScopedDesktopState();
    resetWsResumeState();
  });
}
