import { afterEach, describe, expect, it } from "vitest";

import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { matchesWorkspaceScope, shouldHandleCheckpointEvent, shouldHandleConversationEvent } from "./ws-filters";

afterEach(() => {
  useSessionStore.getState().reset();
  useConnectionStore.getState().reset();
});

describe("shouldHandleConversationEvent", () => {
  it.each([
    {
      name: "any payload while a new chat is pending",
      state: { localNewConversationPending: true },
      payload: {},
      accepted: false,
      active: null,
    },
    {
      name: "a named conversation while a new chat is pending",
      state: { localNewConversationPending: true },
      payload: { conversationId: "c1" },
      accepted: false,
      active: null,
    },
    {
      name: "mobile origin without an active conversation",
      state: {},
      payload: { conversationId: "c1", sourceDevice: "mobile" },
      accepted: false,
      active: null,
    },
    {
      name: "mobile origin without a conversation id",
      state: {},
      payload: { sourceDevice: "mobile" },
      accepted: false,
      active: null,
    },
    {
      name: "another origin, adopting its conversation",
      state: {},
      payload: { conversationId: "c1", sourceDevice: "vscode" },
      accepted: true,
      active: "c1",
    },
    {
      name: "a deleted conversation, none active",
      state: { deletedConversationIds: ["c1"] },
      payload: { conversationId: "c1" },
      accepted: false,
      active: null,
    },
    {
      name: "another conversation than the active one",
      state: { conversationId: "c0" },
      payload: { conversationId: "c1" },
      accepted: false,
      active: "c0",
    },
    {
      name: "no conversation id while one is active",
      state: { conversationId: "c0" },
      payload: {},
      accepted: false,
      active: "c0",
    },
    {
      name: "the active conversation, from mobile",
      state: { conversationId: "c0" },
      payload: { conversationId: "c0", sourceDevice: "mobile" },
      accepted: true,
      active: "c0",
    },
  ])("$name: accepted $accepted", ({ state, payload, accepted, active }) => {
    useSessionStore.setState(state);
    expect(shouldHandleConversationEvent(payload)).toBe(accepted);
    expect(useSessionStore.getState().conversationId).toBe(active);
  });

  it("refuses before adopting when the runtime session does not match", () => {
    useSessionStore.setState({ runtimeSessionId: "r1" });
    expect(shouldHandleConversationEvent({ conversationId: "c1", targetSession: "r2" })).toBe(false);
    expect(useSessionStore.getState().conversationId).toBeNull();
  });
});

describe("workspace scope", () => {
  it("accepts a workspace id while no workspace is open, and only the open one's otherwise", () => {
    expect(matchesWorkspaceScope({ workspaceId: "desktop:/elsewhere" })).toBe(true);
    useSessionStore.setState({ workspace: { path: "/w", name: "w" } });
    expect(matchesWorkspaceScope({ workspaceId: "desktop:/elsewhere" })).toBe(false);
    expect(matchesWorkspaceScope({ workspaceId: "desktop:/w" })).toBe(true);
    expect(matchesWorkspaceScope({})).toBe(true);
  });

  it("reads the workspace id of a checkpoint event from its nested checkpoint record", () => {
    useSessionStore.setState({ workspace: { path: "/w", name: "w" } });
    expect(shouldHandleCheckpointEvent({ workspaceId: "desktop:/w", checkpoint: { workspaceId: "desktop:/x" } })).toBe(
      false,
    );
    expect(shouldHandleCheckpointEvent({ checkpoint: { workspaceId: "desktop:/w" } })).toBe(true);
  });
});
