import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { fetchChatConversations, type ServerConversationsResponse } from "../lib/api-client";
import { useAuthStore } from "../stores/auth-store";
import { useSessionStore } from "../stores/session-store";
import { installFakeBridge } from "../test/fake-bridge";
import { useServerConversations } from "./use-server-conversations";

vi.mock("../lib/api-client", async (original) => ({
  ...(await original<typeof import("../lib/api-client")>()),
  fetchChatConversations: vi.fn(),
}));
const fetchMock = vi.mocked(fetchChatConversations);

const user = { id: "u1", email: "ada@example.com", name: "Ada", role: "user", plan: "free", planCode: "free" };
const reply = (...ids: string[]): ServerConversationsResponse => ({
  conversations: ids.map((id) => ({
    conversationId: id,
    title: `Chat ${id}`,
    updatedAt: "2026-01-01T00:00:00Z",
    messages: [{ role: "user", content: "hi", timestamp: "2026-01-01T00:00:00Z" }],
  })),
  total: ids.length,
  hasMore: false,
});
const ids = () => useSessionStore.getState().conversations.map((c) => c.id);

beforeEach(() => {
  installFakeBridge();
  useAuthStore.getState().setSession({ accessToken: "t1", user });
});

afterEach(() => {
  useAuthStore.getState().reset();
  useSessionStore.getState().reset();
  fetchMock.mockReset();
  vi.restoreAllMocks();
});

describe("useServerConversations", () => {
  it("fetches once signed in with a hydrated session store and merges the desktop's conversations", async () => {
    fetchMock.mockResolvedValue(reply("s1"));
    renderHook(() => useServerConversations());
    expect(fetchMock).not.toHaveBeenCalled();

    act(() => useSessionStore.setState({ hydrated: true }));
    await waitFor(() => expect(ids()).toEqual(["s1"]));
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock).toHaveBeenCalledWith(expect.any(String), "t1", 50, "desktop");
  });

  it("drops a reply that arrives after the access token changed", async () => {
    let answerFirst: (value: ServerConversationsResponse) => void = () => {};
    fetchMock
      .mockReturnValueOnce(new Promise((resolve) => (answerFirst = resolve)))
      .mockResolvedValueOnce(reply("fresh"));
    useSessionStore.setState({ hydrated: true });
    renderHook(() => useServerConversations());
    act(() => useAuthStore.setState({ accessToken: "t2" }));
    await waitFor(() => expect(ids()).toEqual(["fresh"]));
    await act(async () => answerFirst(reply("stale")));
    expect(ids()).toEqual(["fresh"]);
    expect(fetchMock.mock.calls.map((c) => c[1])).toEqual(["t1", "t2"]);
  });

  it("writes a failed fetch to the console and changes nothing", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    fetchMock.mockRejectedValue(new Error("offline"));
    useSessionStore.setState({ hydrated: true });
    renderHook(() => useServerConversations());
    await waitFor(() =>
      expect(error).toHaveBeenCalledWith("server conversation history load failed", expect.any(Error)),
    );
    expect(ids()).toEqual([]);
  });
});
