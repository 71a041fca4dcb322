import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useSessionStore } from "../stores/session-store";
import { useTimelineStore, type TimelineItem } from "../stores/timeline-store";
import { renderTranslated } from "../test/render-translated";
import { MessageList } from "./MessageList";

// jsdom lays nothing out: the list's geometry is given here, and scrollTop clamps like a browser's.
const geometry = { scrollHeight: 2000, clientHeight: 500 };
const scrollTops = new WeakMap<Element, number>();

beforeEach(() => {
  geometry.scrollHeight = 2000;
  vi.spyOn(HTMLElement.prototype, "scrollHeight", "get").mockImplementation(() => geometry.scrollHeight);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockImplementation(() => geometry.clientHeight);
  vi.spyOn(Element.prototype, "scrollTop", "get").mockImplementation(function (this: Element) {
    return scrollTops.get(this) ?? 0;
  });
  vi.spyOn(Element.prototype, "scrollTop", "set").mockImplementation(function (this: Element, value: number) {
    scrollTops.set(this, Math.max(0, Math.min(value, geometry.scrollHeight - geometry.clientHeight)));
  });
  useSessionStore.setState({ conversationId: "c1" });
});

afterEach(() => {
  vi.restoreAllMocks();
  useTimelineStore.setState(useTimelineStore.getInitialState(), true);
  useSessionStore.setState(useSessionStore.getInitialState(), true);
});

const userText = (id: string, content = id): TimelineItem => ({ kind: "user-text", id, ts: 1, content });
const list = () => screen.getByTestId("message-list");

function scrollTo(top: number) {
  list().scrollTop = top;
  fireEvent.scroll(list());
}

describe("MessageList", () => {
  it("remembers a scrolled-up position and restores it on return", async () => {
    useTimelineStore.setState({ items: [userText("u1"), userText("u2")] });
    const first = renderTranslated(<MessageList />);
    expect(list().scrollTop).toBe(1500);
    scrollTo(1200);
    await waitFor(() =>
      expect(useTimelineStore.getState().scrollPositions["c1"]).toEqual({ scrollTop: 1200, stuckToBottom: false }),
    );
    first.unmount();

    renderTranslated(<MessageList />);
    expect(list().scrollTop).toBe(1200);
  });

  it("clamps the remembered position and writes the last position on unmount", () => {
    useTimelineStore.setState({
      items: [userText("u1")],
      scrollPositions: { c1: { scrollTop: 1200, stuckToBottom: false } },
    });
    geometry.scrollHeight = 900;
    const view = renderTranslated(<MessageList />);
    expect(list().scrollTop).toBe(400);
    scrollTo(100);
    view.unmount();
    expect(useTimelineStore.getState().scrollPositions["c1"]).toEqual({ scrollTop: 100, stuckToBottom: false });
  });

  it("opens a conversation left at the bottom at the bottom, and follows streamed text there", async () => {
    useTimelineStore.setState({
      items: [userText("u1"), { kind: "assistant-text", id: "a1", ts: 2, content: "a", streaming: true }],
      scrollPositions: { c1: { scrollTop: 10, stuckToBottom: true } },
    });
    renderTranslated(<MessageList />);
    expect(list().scrollTop).toBe(1500);
    geometry.scrollHeight = 2600;
    act(() =>
      useTimelineStore.setState((s) => ({
        items: s.items.map((item) => (item.kind === "assistant-text" ? { ...item, content: "a longer answer" } : item)),
      })),
    );
    await waitFor(() => expect(list().scrollTop).toBe(2100));
  });

  it("brings a new user message into view even when the user had scrolled up", async () => {
    useTimelineStore.setState({ items: [userText("u1")] });
    renderTranslated(<MessageList />);
    await new Promise((resolve) => requestAnimationFrame(resolve));
    scrollTo(300);
    act(() =>
      useTimelineStore.setState((s) => ({
        items: [...s.items, { kind: "assistant-text", id: "a", ts: 2, content: "x", streaming: false }],
      })),
    );
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect(list().scrollTop).toBe(300);
    act(() => useTimelineStore.setState((s) => ({ items: [...s.items, userText("u2")] })));
    await waitFor(() => expect(list().scrollTop).toBe(1500));
  });

  it("shows the empty state when nothing is left to show", () => {
    renderTranslated(<MessageList />);
    expect(screen.getByRole("heading", { name: "Start a new session" })).toBeInTheDocument();
    expect(screen.getByText("Drop files to attach")).toBeInTheDocument();
  });
});
