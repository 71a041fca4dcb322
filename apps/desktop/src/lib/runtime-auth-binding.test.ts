import { afterEach, describe, expect, it } from "vitest";

import { useAuthStore } from "../stores/auth-store";
import type { User } from "../types/user";
import { useCapabilityStore } from "../stores/capability-store";
import { bindDesktopRuntimeToAuth } from "./runtime-auth-binding";
import { dispatchWsEvent, getWsResumeSnapshot, resetWsResumeState } from "./ws-dispatch";

const user = (id: string): User => ({ id, email: `${id}@x.test`, name: id, role: "user", plan: "", planCode: "" });

afterEach(() => {
  resetWsResumeState();
  useAuthStore.getState().clearSession();
  useCapabilityStore.getState().reset();
});

describe("bindDesktopRuntimeToAuth", () => {
  it("forgets the resume data and the runtime stores when another user signs in", () => {
    useAuthStore.getState().setSession({ accessToken: "a", user: user("u1") });
    const stop = bindDesktopRuntimeToAuth();
    expect(bindDesktopRuntimeToAuth()).not.toBe(stop);

    getWsResumeSnapshot("/w");
    dispatchWsEvent({ kind: "message", data: { type: "hello_ack", sessionId: "r1", sessionToken: "tk" } });
    useAuthStore.getState().setSession({ accessToken: "b", user: user("u1") });
    expect(getWsResumeSnapshot("/w")).toMatchObject({ sessionToken: "tk" });

    useAuthStore.getState().setSession({ accessToken: "c", user: user("u2") });
    expect(getWsResumeSnapshot("/w")).toEqual({});
    expect(useCapabilityStore.getState().hydrated).toBe(false);
    stop();
  });
});
