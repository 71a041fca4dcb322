import { i18n } from "@lingui/core";
import { I18nProvider } from "@lingui/react";
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useAuthStore } from "../stores/auth-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";
import { installFakeBridge } from "../test/fake-bridge";
import { ChatPane } from "./ChatPane";

const sent = vi.hoisted(() => [] as string[]);
vi.mock("../hooks/use-send-message", () => ({
  useSendMessage: () => async (text: string) => {
    sent.push(text);
  },
}));

function setReady() {
  useConnectionStore.setState({ status: "connected", runtimeState: "ready", lastError: null });
  useSessionStore.setState({ runtimeSessionId: "rs1", conversationId: "c1" });
}

const renderPane = () =>
  render(
    <I18nProvider i18n={i18n}>
      <ChatPane />
    </I18nProvider>,
  );

const composer = () => screen.getByRole("textbox", { name: "Message" });

beforeEach(() => {
  sent.length = 0;
  installFakeBridge();
});

afterEach(() => {
  vi.useRealTimers();
  useConnectionStore.setState(useConnectionStore.getInitialState(), true);
  useSessionStore.setState(useSessionStore.getInitialState(), true);
  useTimelineStore.setState(useTimelineStore.getInitialState(), true);
  useAuthStore.setState(useAuthStore.getInitialState(), true);
});

describe("ChatPane", () => {
  it("chooses the composer's placeholder from the runtime, the stream and the queue", async () => {
    useConnectionStore.setState({ status: "connecting" });
    renderPane();
    expect(composer()).toHaveAttribute("placeholder", "Connecting to gateway — input disabled until runtime is ready");
    expect(composer()).toBeDisabled();

    act(setReady);
    expect(composer()).toHaveAttribute("placeholder", "Ask Kestrovale Desktop…");
    expect(composer()).toBeEnabled();

    act(() => useTimelineStore.getState().beginStream({ id: "a1" }));
    expect(composer()).toHaveAttribute("placeholder", "Agent is running — write to queue the next message…");

    const user = userEvent.setup();
    await user.type(composer(), "one{Enter}");
    await user.type(composer(), "two{Enter}");
    expect(composer()).toHaveAttribute("placeholder", "2 queued — write another message…");
    expect(sent).toEqual([]);
  });

  it("keeps a dismissed offline toast away while mounted, and shows an error for 8 seconds", async () => {
    const user = userEvent.setup();
    const view = renderPane();
    const toast = screen.getByText("Desktop offline").closest("div.pointer-events-auto") as HTMLElement;
    await user.click(within(toast).getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByText("Desktop offline")).toBeNull();
    act(() => useConnectionStore.setState({ status: "connecting" }));
    act(() => useConnectionStore.setState({ status: "disconnected" }));
    expect(screen.queryByText("Desktop offline")).toBeNull();

    vi.useFakeTimers();
    act(() => useConnectionStore.setState({ lastError: "socket closed" }));
    expect(screen.getByText("Something went wrong")).toBeInTheDocument();
    expect(screen.getByText("socket closed")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(7_999));
    expect(screen.getByText("Something went wrong")).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText("Something went wrong")).toBeNull();
    vi.useRealTimers();

    view.unmount();
    renderPane();
    expect(screen.getByText("Desktop offline")).toBeInTheDocument();
  });

  it.each([
    ["Ada Lovelace", "What can I help with, Ada?"],
    ["", "What can I help with?"],
  ])("greets %j with %j", (name, greeting) => {
    useAuthStore.setState({
      user: { id: "u", email: "a@k.test", name, role: "user", plan: "free", planCode: "free" },
    });
    renderPane();
    expect(screen.getByRole("heading", { name: greeting })).toBeInTheDocument();
  });

  it("sends a starter's prompt, and disables the starters while not ready", async () => {
    const user = userEvent.setup();
    renderPane();
    expect(screen.getByRole("button", { name: /Find TODOs/ })).toBeDisabled();
    act(setReady);
    await user.click(screen.getByRole("button", { name: /Find TODOs/ }));
    expect(sent).toEqual(["Scan the workspace for TODOs/FIXMEs and group them by risk."]);
  });

  it("shows the message list instead of the hero once the conversation has items", () => {
    setReady();
    useTimelineStore.getState().appendUserText({ content: "hi there" });
    renderPane();
    expect(screen.queryByRole("heading", { name: /What can I help with/ })).toBeNull();
    expect(screen.getByText("hi there")).toBeInTheDocument();
  });
});
