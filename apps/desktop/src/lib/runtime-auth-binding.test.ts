import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";

import { useAuthStore } from "../stores/auth-store";
import type { User } from "../types/user";
import { useCapabilityStore } from "../stores/capability-store";
import { bindDesktopRuntimeToAuth } from "./runtime-auth-binding";
import { dispatchWsEvent, getWsResumeSnapshot, resetWsResumeState } from "./ws-dispatch";

const user = (id: string): User => ({ id, email: `${id}@x.test`, name: id, role: "user", plan: "", planCode: "" });

// The binding holds for the page's life: one for the whole file.
let stop: () => void;
beforeAll(() => {
  stop = bindDesktopRuntimeToAuth();
});
afterAll(() => stop());

afterEach(() => {
  resetWsResumeState();
  useAuthStore.getState().clearSession();
  useCapabilityStore.getState().reset();
});

/** Signs in as `id` and takes a handshake that leaves resume data and capabilities behind. */
function connectAs(id: string) {
  useAuthStore.getState().setSession({ accessToken: "a", user: user(id) });
  getWsResumeSnapshot("/w");
  dispatchWsEvent({ kind: "message", data: { type: "hello_ack", sessionId: "r1", sessionToken: "tk" } });
  expect(getWsResumeSnapshot("/w")).toMatchObject({ sessionToken: "tk" });
  expect(useCapabilityStore.getState().hydrated).toBe(true);
}

describe("bindDesktopRuntimeToAuth", () => {
  it("forgets the resume data and the runtime stores when another user signs in", () => {
    expect(bindDesktopRuntimeToAuth()).not.toBe(stop);
    connectAs("u1");
    useAuthStore.getState().setSession({ accessToken: "b", user: user("u1") });
    expect(getWsResumeSnapshot("/w")).toMatchObject({ sessionToken: "tk" });

    useAuthStore.getState().setSession({ accessToken: "c", user: user("u2") });
    expect(getWsResumeSnapshot("/w")).toEqual({});
    expect(useCapabilityStore.getState().hydrated).toBe(false);
  });

  it.each([
    ["on sign-out", () => useAuthStore.getState().clearSession()],
    ["when the access token goes while the user stays", () => useAuthStore.setState({ accessToken: null })],
    ["when the access token becomes empty", () => useAuthStore.setState({ accessToken: "" })],
    ["when a sign-in starts over the session", () => useAuthStore.getState().setStatus("signing_in")],
  ])("forgets them %s", (_name, loseSession) => {
    connectAs("u1");
    loseSession();
    expect(getWsResumeSnapshot("/w")).toEqual({});
    expect(useCapabilityStore.getState().hydrated).toBe(false);
  });
});
