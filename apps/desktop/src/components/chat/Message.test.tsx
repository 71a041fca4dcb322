import { screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";

import { useSessionStore } from "../../stores/session-store";
import type { TimelineItem, UserTextItem } from "../../stores/timeline-store";
import { renderTranslated } from "../../test/render-translated";
import type { ChatAttachment } from "../../types/session";
import { EditAndResendContext, type EditAndResend } from "./edit-and-resend";
import { Message } from "./Message";

const attachment: ChatAttachment = { id: "f", name: "notes.txt", type: "text/plain", size: 2048, content: "eA==" };

const userItem = (patch: Partial<UserTextItem> = {}): UserTextItem => ({
  kind: "user-text",
  id: "u1",
  ts: 1,
  content: "hello  there\nsecond line",
  ...patch,
});

function renderMessage(msg: TimelineItem, editAndResend: EditAndResend | null = null) {
  return renderTranslated(
    <EditAndResendContext.Provider value={editAndResend}>
      <Message msg={msg} />
    </EditAndResendContext.Provider>,
  );
}

afterEach(() => useSessionStore.setState(useSessionStore.getInitialState(), true));

describe("user message", () => {
  it("keeps line breaks and spaces and labels messages from elsewhere", () => {
    const { container, rerender } = renderMessage(userItem({ origin: "mobile" }));
    expect(container.querySelector(".whitespace-pre-wrap")?.textContent).toBe("hello  there\nsecond line");
    expect(screen.getByText("from mobile")).toBeInTheDocument();
    rerender(<Message msg={userItem({ origin: "codex" })} />);
    expect(screen.getByText("from Codex")).toBeInTheDocument();
    rerender(<Message msg={userItem({ origin: "desktop" })} />);
    expect(screen.queryByText(/^from /)).toBeNull();
  });

  it("shows attachments: safe image previews, else a file tag", () => {
    const { container } = renderMessage(
      userItem({
        attachments: [
          { id: "a", name: "shot.png", type: "image/png", size: 10, preview: "data:image/png;base64,AAAA" },
          { id: "b", name: "evil.png", type: "image/png", size: 2048, preview: "javascript:alert(1)" },
          { id: "c", name: "Makefile", type: "text/plain", size: 3 },
        ],
      }),
    );
    expect([...container.querySelectorAll("img")].map((img) => img.getAttribute("alt"))).toEqual(["shot.png"]);
    expect(screen.getByText("Image · 2 KB")).toBeInTheDocument();
    expect(screen.getByText("text/plain · 3 B")).toBeInTheDocument();
    expect(screen.getAllByText("Makefile")).toHaveLength(2);
  });

  it("resends an edited message with its attachments on Ctrl+Enter", async () => {
    useSessionStore.setState({
      messages: [{ id: "u1", role: "user", content: "x", ts: 1, attachments: [attachment] }],
    });
    const editAndResend = vi.fn<EditAndResend>(async () => {});
    const user = userEvent.setup();
    renderMessage(userItem(), editAndResend);
    await user.click(screen.getByRole("button", { name: "Edit message" }));
    const editor = screen.getByRole("textbox", { name: "Edit your message…" });
    expect(editor).toHaveFocus();
    await user.clear(editor);
    await user.type(editor, "  new text ");
    await user.keyboard("{Control>}{Enter}{/Control}");
    expect(editAndResend).toHaveBeenCalledWith("u1", "new text", [attachment]);
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it.each([
    [
      "unchanged text",
      async (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Control>}{Enter}{/Control}"),
    ],
    [
      "blank text",
      async (user: ReturnType<typeof userEvent.setup>) => {
        await user.clear(screen.getByRole("textbox"));
        await user.keyboard("   {Control>}{Enter}{/Control}");
      },
    ],
    [
      "Escape",
      async (user: ReturnType<typeof userEvent.setup>) => {
        await user.type(screen.getByRole("textbox"), " more");
        await user.keyboard("{Escape}");
      },
    ],
  ])("sends nothing for %s", async (_name, act) => {
    const editAndResend = vi.fn<EditAndResend>(async () => {});
    const user = userEvent.setup();
    renderMessage(userItem(), editAndResend);
    await user.click(screen.getByRole("button", { name: "Edit message" }));
    await act(user);
    expect(editAndResend).not.toHaveBeenCalled();
  });

  it("keeps the editor open when the resend fails", async () => {
    const editAndResend = vi.fn<EditAndResend>(async () => {
      throw new Error("offline");
    });
    const user = userEvent.setup();
    renderMessage(userItem(), editAndResend);
    await user.click(screen.getByRole("button", { name: "Edit message" }));
    await user.type(screen.getByRole("textbox"), "!");
    await user.click(screen.getByRole("button", { name: "Send" }));
    expect(editAndResend).toHaveBeenCalledWith("u1", "hello  there\nsecond line!", []);
    expect(await screen.findByRole("button", { name: "Send" })).toBeEnabled();
    expect(screen.getByRole("textbox")).toHaveValue("hello  there\nsecond line!");
  });

  it("offers no Edit without the resend action", () => {
    renderMessage(userItem());
    expect(screen.getByRole("group", { name: "Message actions" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Edit message" })).toBeNull();
  });
});

describe("assistant message", () => {
  it("shows the live work trailer before the first words, a caret while streaming and the route badge once complete", async () => {
    const base = { kind: "assistant-text", id: "a1", ts: 1 } as const;
    const { rerender } = renderMessage({ ...base, content: "", streaming: true });
    expect(screen.getByRole("status")).toHaveTextContent("Preparing response");
    rerender(<Message msg={{ ...base, content: "Hi", streaming: true }} />);
    expect(await screen.findByText("Hi", {}, { timeout: 20_000 })).toBeInTheDocument();
    expect(screen.getByRole("img", { name: "streaming" })).toBeInTheDocument();
    rerender(
      <Message
        msg={{
          ...base,
          content: "Hi",
          streaming: false,
          routing: { surfaceMode: "agent", executionRoute: "BUILD", modelTier: "complex", routingReason: "edits" },
        }}
      />,
    );
    expect(screen.queryByRole("img", { name: "streaming" })).toBeNull();
    expect(screen.getByText("Agent · Build")).toBeInTheDocument();
    expect(screen.getByText("complex tier").parentElement).toHaveAttribute("title", "edits");
    expect(screen.queryByRole("button", { name: "Edit message" })).toBeNull();
  });

  it("copies the answer and says so", async () => {
    const user = userEvent.setup();
    const writes: string[] = [];
    vi.spyOn(navigator.clipboard, "writeText").mockImplementation(async (text) => {
      writes.push(text);
    });
    renderMessage({ kind: "assistant-text", id: "a1", ts: 1, content: "**done**", streaming: false });
    await user.click(screen.getByRole("button", { name: "Copy message" }));
    expect(writes).toEqual(["**done**"]);
    expect(await screen.findByRole("button", { name: "Copied" })).toBeInTheDocument();
  });
});
