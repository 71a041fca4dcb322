import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { hydrateTimelineFromMessages } from "../lib/hydrate-timeline";
import { useActivityStore } from "../stores/activity-store";
import { useAuthStore } from "../stores/auth-store";
import { useConnectionStore, type ConnectionStatus } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import { useTimelineStore } from "../stores/timeline-store";
import { useUIStore } from "../stores/ui-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { installFakeBridge } from "../test/fake-bridge";
import { createFakePrefs } from "../test/fake-prefs";
import type { ChatMessage, ConversationRecord, Workspace } from "../types/session";
import type { User } from "../types/user";
import { Sidebar } from "./Sidebar";

function resetter<S>(store: { getState: () => S; setState: (state: S, replace: true) => void }) {
  const initial = store.getState();
  return () => store.setState(initial, true);
}
const resets = [
  resetter(useSessionStore),
  resetter(useAuthStore),
  resetter(useConnectionStore),
  resetter(useTimelineStore),
  resetter(useActivityStore),
  resetter(useUIStore),
  resetter(useWorkspaceStore),
];

afterEach(() => {
  resets.forEach((reset) => reset());
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const ada: User = { id: "u1", email: "ada@example.com", name: "Ada", role: "user", plan: "Pro", planCode: "pro" };

function chat(id: string, updatedAt: number, extra: Partial<ConversationRecord> = {}): ConversationRecord {
  const messages: ChatMessage[] = [
    { id: `${id}-q`, role: "user", content: `question ${id}`, ts: updatedAt - 1 },
    { id: `${id}-a`, role: "assistant", content: `answer ${id}`, ts: updatedAt },
  ];
  return { id, title: `Chat ${id}`, createdAt: updatedAt - 1, updatedAt, messageCount: 2, messages, ...extra };
}

// Renders the sidebar over a stand-in shell whose commands answer through `answer` first, then
// through a fresh "prefs.json" (and an empty workspace listing).
function renderSidebar(answer: (cmd: string, args: Record<string, unknown>) => unknown = () => undefined) {
  const prefs = createFakePrefs();
  const bridge = installFakeBridge(async (cmd, args) => {
    const answered = await answer(cmd, args);
    if (answered !== undefined) return answered;
    // The files section indexes the open workspace.
    return cmd === "workspace_list_files" ? [] : (prefs.answer(cmd, args) ?? null);
  });
  render(
    <StrictMode>
      <Sidebar />
    </StrictMode>,
  );
  return bridge;
}

const gatewayDeletes = (bridge: ReturnType<typeof installFakeBridge>) =>
  bridge.calls.filter((c) => c.cmd === "chat_delete_conversation");

function openChat(record: ConversationRecord) {
  useSessionStore.getState().selectConversation(record.id);
  hydrateTimelineFromMessages(record.messages);
  useActivityStore.getState().upsert({
    id: "tool:act-1",
    ts: 1,
    conversationId: null,
    targetSession: null,
    kind: "tool",
    toolId: "act-1",
    name: "read",
    status: "running",
  });
}

describe("Sidebar chats", () => {
  it("lists the open workspace's chats and opens or starts one", async () => {
    const user = userEvent.setup();
    useSessionStore.setState({
      workspace: { path: "/w/a", name: "a" },
      conversations: [
        chat("mine", 2_000, { workspacePath: "/w/a" }),
        chat("other", 1_500, { workspacePath: "/w/b" }),
        chat("loose", 0),
      ],
    });
    renderSidebar();

    const list = screen.getByRole("list");
    const entries = within(list).getAllByRole("listitem");
    expect(entries.map((e) => within(e).getAllByText(/^Chat /)[0]?.textContent)).toEqual(["Chat mine", "Chat loose"]);
    expect(within(entries[1]!).getByText("Unknown · 2 messages")).toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: /^Chat mine/ }));
    expect(useSessionStore.getState().conversationId).toBe("mine");
    expect(useTimelineStore.getState().items.map((i) => i.id)).toEqual(["mine-q", "mine-a"]);

    useActivityStore.getState().upsert({
      id: "tool:act-1",
      ts: 1,
      conversationId: null,
      targetSession: null,
      kind: "tool",
      toolId: "act-1",
      name: "read",
      status: "running",
    });
    await user.click(screen.getByRole("button", { name: "New chat" }));
    expect(useSessionStore.getState()).toMatchObject({ conversationId: null, localNewConversationPending: true });
    expect(useTimelineStore.getState().items).toEqual([]);
    expect(useActivityStore.getState().items).toEqual([]);

    await user.click(screen.getByRole("button", { name: "Chats" }));
    expect(screen.queryByRole("list")).not.toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Chats" }));
    act(() => useSessionStore.setState({ conversations: [] }));
    expect(screen.getByText("No chats yet")).toBeInTheDocument();
  });

  it("deletes the active chat with a notice whose Undo brings it back with its messages", async () => {
    const user = userEvent.setup();
    const active = chat("a", 3_000);
    useSessionStore.setState({ conversations: [active, chat("b", 2_000)] });
    useAuthStore.setState({ status: "signed_in", accessToken: "tok-1", user: ada });
    openChat(active);
    const bridge = renderSidebar((cmd) => (cmd === "chat_delete_conversation" ? null : undefined));

    await user.click(screen.getAllByRole("button", { name: "Delete chat" })[0]!);
    const notice = await screen.findByRole("status");
    expect(notice).toHaveTextContent('Deleted "Chat a"');
    expect(useSessionStore.getState().conversationId).toBeNull();
    expect(useSessionStore.getState().conversations.map((c) => c.id)).toEqual(["b"]);
    expect(useTimelineStore.getState().items).toEqual([]);
    expect(useActivityStore.getState().items).toEqual([]);
    expect(gatewayDeletes(bridge)).toEqual([
      {
        cmd: "chat_delete_conversation",
        args: { gatewayUrl: "https://gateway.kestrovale.com", accessToken: "tok-1", conversationId: "a" },
      },
    ]);

    await user.click(within(notice).getByRole("button", { name: "Undo" }));
    await vi.waitFor(() => expect(useSessionStore.getState().conversationId).toBe("a"));
    expect(useSessionStore.getState().deletedConversationIds).not.toContain("a");
    expect(useTimelineStore.getState().items.map((i) => i.id)).toEqual(["a-q", "a-a"]);
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
    // The gateway's copy stays deleted.
    expect(gatewayDeletes(bridge)).toHaveLength(1);
  });

  it("keeps one notice for the latest deletion and drops it after five seconds", async () => {
    // Only the undo timer is faked; pending promises settle between macrotasks, which stay real.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const settle = () => act(() => new Promise<void>((resolve) => setImmediate(resolve)));
    const kept = chat("c", 1_000);
    useSessionStore.setState({ conversations: [chat("a", 3_000), chat("b", 2_000), kept] });
    openChat(kept);
    const bridge = renderSidebar();
    const remove = async (title: string) => {
      const entry = screen.getByRole("button", { name: new RegExp(`^${title}`) }).closest("li")!;
      fireEvent.click(within(entry).getByRole("button", { name: "Delete chat" }));
      while (screen.queryByRole("status")?.textContent?.includes(title) !== true) await settle();
    };

    await remove("Chat a");
    act(() => vi.advanceTimersByTime(3_000));
    await remove("Chat b");
    expect(screen.getAllByRole("status")).toHaveLength(1);

    // The first timer was cancelled: the notice outlives the first deletion's five seconds.
    act(() => vi.advanceTimersByTime(4_999));
    expect(screen.getByRole("status")).toHaveTextContent('Deleted "Chat b"');
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).not.toBeInTheDocument();

    expect(useSessionStore.getState().conversations.map((c) => c.id)).toEqual(["c"]);
    expect(useSessionStore.getState().conversationId).toBe("c");
    // Signed out: nothing goes to the gateway.
    expect(gatewayDeletes(bridge)).toEqual([]);
  });

  it("undoes another chat without touching the open one, and Dismiss drops the notice", async () => {
    const user = userEvent.setup();
    const open = chat("c", 1_000);
    useSessionStore.setState({ conversations: [chat("a", 3_000), open] });
    openChat(open);
    renderSidebar();

    await user.click(screen.getAllByRole("button", { name: "Delete chat" })[0]!);
    await user.click(await screen.findByRole("button", { name: "Undo" }));
    await vi.waitFor(() => expect(useSessionStore.getState().conversations.map((c) => c.id)).toEqual(["a", "c"]));
    expect(useSessionStore.getState().conversationId).toBe("c");
    expect(useTimelineStore.getState().items.map((i) => i.id)).toEqual(["c-q", "c-a"]);

    await user.click(screen.getAllByRole("button", { name: "Delete chat" })[0]!);
    await user.click(await screen.findByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
    expect(useSessionStore.getState().conversations.map((c) => c.id)).toEqual(["c"]);
  });

  it("keeps a chat deleted when the gateway's delete fails", async () => {
    const user = userEvent.setup();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    useSessionStore.setState({ conversations: [chat("a", 3_000)] });
    useAuthStore.setState({ status: "signed_in", accessToken: "tok-1", user: ada });
    renderSidebar((cmd) => {
      if (cmd === "chat_delete_conversation") throw "HTTP 500";
      return undefined;
    });

    await user.click(screen.getByRole("button", { name: "Delete chat" }));
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("server conversation delete failed", expect.anything()));
    expect(useSessionStore.getState().conversations).toEqual([]);
    expect(useSessionStore.getState().deletedConversationIds).toEqual(["a"]);
  });
});

describe("Sidebar workspace menu", () => {
  const recent: Workspace[] = ["a", "b", "c", "d", "e", "f"].map((n) => ({ path: `/w/${n}`, name: n }));

  // Answers each workspace_open once released: a folder, null (cancelled) or an Error (failed).
  function pickerShell(answers: (Workspace | null | Error)[]) {
    let release: () => void = () => {};
    const bridge = renderSidebar(async (cmd) => {
      if (cmd !== "workspace_open") return undefined;
      await new Promise<void>((resolve) => (release = resolve));
      const next = answers.shift();
      if (next instanceof Error) throw next;
      return next ?? null;
    });
    return { bridge, release: () => release() };
  }

  it("lists five other recent workspaces and runs the folder picker", async () => {
    const user = userEvent.setup();
    useSessionStore.setState({ workspace: recent[2]!, recentWorkspaces: recent });
    const { release } = pickerShell([null, new Error("no display"), { path: "/w/new", name: "new" }]);
    const header = screen.getByRole("button", { name: /c\s*\/w\/c/ });
    expect(header).toHaveAttribute("title", "c\n/w/c");
    expect(header).toHaveAttribute("aria-haspopup", "menu");

    await user.click(header);
    expect(header).toHaveAttribute("aria-expanded", "true");
    const group = screen.getByRole("group", { name: "Recent workspaces" });
    expect(
      within(group)
        .getAllByRole("menuitem")
        .map((i) => i.getAttribute("title")),
    ).toEqual(["a", "b", "d", "e", "f"].map((n) => `${n}\n/w/${n}`));

    // Cancelled, then failed: nothing changes and the menu closes each time.
    for (let i = 0; i < 2; i += 1) {
      await user.click(screen.getByRole("menuitem", { name: /Open another folder…/ }));
      expect(screen.getByRole("menuitem", { name: /Opening picker…/ })).toBeDisabled();
      release();
      await vi.waitFor(() => expect(screen.queryByRole("menu")).not.toBeInTheDocument());
      expect(useSessionStore.getState().workspace).toEqual(recent[2]);
      await user.click(header);
    }

    await user.click(screen.getByRole("menuitem", { name: /Open another folder…/ }));
    release();
    await vi.waitFor(() => expect(useSessionStore.getState().workspace).toEqual({ path: "/w/new", name: "new" }));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: /new\s*\/w\/new/ }));
    await user.click(screen.getByRole("menuitem", { name: /^a/ }));
    expect(useSessionStore.getState().workspace).toEqual(recent[0]);
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();

    await user.click(screen.getByRole("button", { name: /a\s*\/w\/a/ }));
    await user.click(screen.getByRole("menuitem", { name: "Settings" }));
    expect(useUIStore.getState().mainView).toBe("settings");
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
  });

  it("shows no recent list and a hint without a workspace", async () => {
    const user = userEvent.setup();
    renderSidebar();
    const header = screen.getByRole("button", { name: /No workspace\s*Pick a folder to start/ });
    expect(header).not.toHaveAttribute("title");
    await user.click(header);
    expect(screen.queryByRole("group", { name: "Recent workspaces" })).not.toBeInTheDocument();
    expect(
      within(screen.getByRole("menu"))
        .getAllByRole("menuitem")
        .map((i) => i.textContent),
    ).toEqual(["Open another folder…", "Settings"]);
  });
});

describe("Sidebar menus", () => {
  it.each([
    ["workspace", /No workspace/],
    ["account", /Account/],
  ])("the %s menu closes on Escape or a press outside, and only listens while open", async (_, name) => {
    const user = userEvent.setup();
    const added = vi.spyOn(document, "addEventListener");
    const removed = vi.spyOn(document, "removeEventListener");
    const listening = () => {
      const count = (spy: typeof added, type: string) => spy.mock.calls.filter(([t]) => t === type).length;
      return ["mousedown", "keydown"].map((t) => count(added, t) - count(removed, t));
    };
    renderSidebar();
    const baseline = listening();
    const trigger = screen.getByRole("button", { name });

    await user.click(trigger);
    expect(screen.getByRole("menu")).toBeInTheDocument();
    expect(listening()).toEqual(baseline.map((n) => n + 1));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    expect(listening()).toEqual(baseline);

    await user.click(trigger);
    fireEvent.mouseDown(screen.getByRole("menu"));
    expect(screen.getByRole("menu")).toBeInTheDocument();
    fireEvent.mouseDown(screen.getByRole("navigation", { name: "Primary" }));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    expect(trigger).toHaveAttribute("aria-expanded", "false");
    expect(listening()).toEqual(baseline);
  });
});

describe("Sidebar footer and navigation", () => {
  it("names the account from its e-mail and falls back to the free plan", () => {
    useAuthStore.setState({
      status: "signed_in",
      accessToken: "t",
      user: { ...ada, name: "", email: "bob@x.io", plan: "" },
    });
    renderSidebar();
    const footer = screen.getByRole("button", { name: /Account/ });
    expect(within(footer).getByText("B")).toBeInTheDocument();
    expect(within(footer).getByText("Account")).toBeInTheDocument();
    expect(within(footer).getByText("Free · bob@x.io")).toBeInTheDocument();
  });

  it.each<[ConnectionStatus, string | null, string | null]>([
    ["disconnected", "Disconnected", "Disconnected from gateway"],
    ["connecting", "Connecting", null],
    ["reconnecting", "Connecting", null],
    ["connected", null, null],
  ])("status %s shows dot %s", (status, name, tooltip) => {
    useConnectionStore.setState({ status });
    renderSidebar();
    const dots = screen.queryAllByRole("img", { name: /^(Disconnected|Connecting)$/ });
    if (name === null) {
      expect(dots).toEqual([]);
      return;
    }
    expect(dots).toHaveLength(1);
    expect(dots[0]).toHaveAccessibleName(name);
    if (tooltip === null) expect(dots[0]).not.toHaveAttribute("title");
    else expect(dots[0]).toHaveAttribute("title", tooltip);
  });

  it("offers settings, the phone app and sign-out", async () => {
    const user = userEvent.setup();
    useAuthStore.setState({ status: "signed_in", accessToken: "t", user: ada });
    renderSidebar();
    const open = () => user.click(screen.getByRole("button", { name: /Ada/ }));

    await open();
    await user.click(screen.getByRole("menuitem", { name: "Settings" }));
    expect(useUIStore.getState().mainView).toBe("settings");
    await open();
    await user.click(screen.getByRole("menuitem", { name: "Get mobile app" }));
    expect(useUIStore.getState().mobilePromoOpen).toBe(true);
    await open();
    await user.click(screen.getByRole("menuitem", { name: "Sign out" }));
    expect(useAuthStore.getState().status).toBe("signed_out");
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
  });

  it.each([
    ["Linux x86_64", ["Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4"]],
    ["MacIntel", ["⌘1", "⌘2", "⌘3", "⌘4"]],
  ])("on %s shows the shortcuts and marks the current view", async (platform, labels) => {
    const user = userEvent.setup();
    vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
    useUIStore.setState({ mainView: "library" });
    renderSidebar();
    const nav = screen.getByRole("navigation", { name: "Primary" });
    const entries = within(nav).getAllByRole("button");
    expect(entries.map((e) => e.textContent)).toEqual(
      ["Chat", "Agents", "Library", "Todos"].map((l, i) => l + labels[i]),
    );
    expect(entries.filter((e) => e.getAttribute("aria-current") === "page")).toEqual([entries[2]]);

    await user.click(entries[1]!);
    expect(useUIStore.getState().mainView).toBe("operations");
    expect(entries[1]).toHaveAttribute("aria-current", "page");
  });
});

describe("Sidebar files", () => {
  it("indexes each opened workspace to depth 8 and shows it under Files", async () => {
    useSessionStore.setState({ workspace: { path: "/w/a", name: "a" } });
    const bridge = renderSidebar((cmd, args) =>
      cmd === "workspace_list_files" && args.workspace === "/w/a"
        ? [{ path: "/w/a/src", relPath: "src", name: "src", kind: "directory", size: null, mtime: 0 }]
        : undefined,
    );
    expect(await screen.findByRole("button", { name: "src" })).toHaveAttribute("aria-expanded", "true");
    act(() => useSessionStore.getState().setWorkspace({ path: "/w/b", name: "b" }));
    expect(await screen.findByText("No files indexed yet.")).toBeInTheDocument();
    const listings = bridge.calls.filter((c) => c.cmd === "workspace_list_files").map((c) => c.args);
    expect(new Set(listings.map((args) => JSON.stringify(args)))).toEqual(
      new Set([
        JSON.stringify({ workspace: "/w/a", opts: { maxDepth: 8 } }),
        JSON.stringify({ workspace: "/w/b", opts: { maxDepth: 8 } }),
      ]),
    );
    await userEvent.click(screen.getByRole("button", { name: "Files" }));
    expect(screen.queryByText("No files indexed yet.")).not.toBeInTheDocument();
  });
});
