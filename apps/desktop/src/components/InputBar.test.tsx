import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { SkillManifest } from "../lib/skill-library-types";
import { useLibraryStore } from "../stores/library-store";
import { useMobilePreviewErrorStore } from "../stores/mobile-preview-error-store";
import { useSessionStore } from "../stores/session-store";
import { useZaduviruvStore, type PreflightEstimate } from "../stores/zaduviruv-store";
import { installFakeBridge } from "../test/fake-bridge";
import type { ChatAttachment } from "../types/session";
import { InputBar } from "./InputBar";

afterEach(() => {
  useSessionStore.getState().reset();
  useMobilePreviewErrorStore.setState(useMobilePreviewErrorStore.getInitialState(), true);
  useZaduviruvStore.setState(useZaduviruvStore.getInitialState(), true);
  useLibraryStore.setState(useLibraryStore.getInitialState(), true);
  vi.useRealTimers();
});

const textFile = (name: string, size = 3) => {
  const file = new File(["abc"], name, { type: "text/plain" });
  Object.defineProperty(file, "size", { value: size });
  return file;
};

describe("InputBar", () => {
  it("sends the text on Enter once, even for two presses in one tick, and empties the field", async () => {
    const user = userEvent.setup();
    const onSend = vi.fn(() => Promise.resolve());
    render(<InputBar onSend={onSend} />);
    const field = screen.getByRole("textbox", { name: "Message" });
    await user.type(field, "  hello ");
    act(() => {
      fireEvent.keyDown(field, { key: "Enter" });
      fireEvent.keyDown(field, { key: "Enter" });
    });
    await waitFor(() => expect(field).toHaveValue(""));
    expect(onSend).toHaveBeenCalledTimes(1);
    expect(onSend).toHaveBeenCalledWith("hello", []);
  });

  it("keeps text and attachments when the send fails", async () => {
    const user = userEvent.setup({ applyAccept: false });
    const onSend = vi.fn((_text: string, _attachments: ChatAttachment[]) => Promise.reject(new Error("down")));
    render(<InputBar onSend={onSend} />);
    await user.upload(screen.getByTestId("attachment-picker"), textFile("a.txt"));
    await screen.findByRole("button", { name: "Remove a.txt" });
    await user.type(screen.getByRole("textbox", { name: "Message" }), "look{Enter}");
    expect(await screen.findByRole("alert")).toHaveTextContent("Message could not be sent. Please try again.");
    expect(screen.getByRole("textbox", { name: "Message" })).toHaveValue("look");
    expect(screen.getByRole("button", { name: "Remove a.txt" })).toBeInTheDocument();
    expect(onSend.mock.calls[0]?.[1]).toMatchObject([{ name: "a.txt", type: "text/plain", content: "YWJj" }]);
  });

  it("attaches ten of twelve files, and names a file over the size limit", async () => {
    const user = userEvent.setup({ applyAccept: false });
    render(<InputBar onSend={() => {}} />);
    const picker = screen.getByTestId("attachment-picker");
    await user.upload(
      picker,
      Array.from({ length: 12 }, (_, i) => textFile(`f${i}.txt`)),
    );
    expect(await screen.findByRole("alert")).toHaveTextContent("You can attach up to 10 files.");
    expect(screen.getAllByRole("button", { name: /^Remove / })).toHaveLength(10);

    for (let i = 0; i < 10; i++) await user.click(screen.getByRole("button", { name: `Remove f${i}.txt` }));
    await user.upload(picker, [textFile("a.txt"), textFile("big.bin", 12 * 1_048_576), textFile("b.txt")]);
    expect(await screen.findByText("big.bin exceeded the 10 MB limit.")).toBeInTheDocument();
    expect(screen.getAllByRole("button", { name: /^Remove / }).map((b) => b.getAttribute("aria-label"))).toEqual([
      "Remove a.txt",
      "Remove b.txt",
    ]);
  });

  it("checks a paste and a drop that overlap against what the other one attached", async () => {
    render(<InputBar onSend={() => {}} />);
    const field = screen.getByRole("textbox", { name: "Message" });
    const batch = (prefix: string) => [
      textFile("same.txt"),
      ...Array.from({ length: 5 }, (_, i) => textFile(`${prefix}${i}.txt`)),
    ];
    // Both start before either has read its files, so each sees an empty composer.
    act(() => {
      fireEvent.paste(field, { clipboardData: { files: batch("p"), items: [] } });
      fireEvent.drop(field.parentElement as HTMLElement, { dataTransfer: { files: batch("d"), types: ["Files"] } });
    });
    expect(await screen.findByRole("alert")).toHaveTextContent("You can attach up to 10 files.");
    const names = screen.getAllByRole("button", { name: /^Remove / }).map((b) => b.getAttribute("aria-label"));
    expect(names).toHaveLength(10);
    expect(names.filter((name) => name === "Remove same.txt")).toHaveLength(1);
  });

  it("attaches files dropped on the window by path", async () => {
    const bridge = installFakeBridge((cmd, args) => {
      if (cmd === "plugin:event|listen") return Number(args.handler);
      if (cmd === "read_dropped_file") {
        const path = String(args.path);
        if (path.endsWith("secret.txt")) throw "Permission denied (os error 13)";
        return { path, name: path.slice(path.lastIndexOf("/") + 1), size: 3, content: "QUJD" };
      }
      return null;
    });
    render(<InputBar onSend={() => {}} />);
    await waitFor(() => expect(bridge.calls.filter((c) => c.cmd === "plugin:event|listen")).toHaveLength(4));
    const handlerOf = (event: string) =>
      Number(
        (bridge.calls.find((c) => (c.args as { event?: string }).event === event)?.args as { handler: number }).handler,
      );

    act(() =>
      bridge.fire(handlerOf("kestrovale://drag-enter"), { event: "kestrovale://drag-enter", id: 1, payload: {} }),
    );
    expect(screen.getByText("Drop files to attach")).toBeInTheDocument();
    act(() =>
      bridge.fire(handlerOf("kestrovale://drag-drop"), {
        event: "kestrovale://drag-drop",
        id: 2,
        payload: { paths: ["/d/a.png", "/d/secret.txt", "/d/c.md"] },
      }),
    );
    expect(await screen.findByRole("alert")).toHaveTextContent("Permission denied (os error 13)");
    expect(screen.getByRole("button", { name: "Remove a.png" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Remove c.md" })).toBeInTheDocument();
    expect(screen.queryByText("Drop files to attach")).toBeNull();
  });

  it("takes a handed-over prompt into an empty field only", async () => {
    const user = userEvent.setup();
    render(<InputBar onSend={() => {}} />);
    const field = screen.getByRole("textbox", { name: "Message" });
    await user.type(field, "mine");
    act(() => useMobilePreviewErrorStore.getState().setComposerDraft("Fix it."));
    expect(field).toHaveValue("mine");
    await user.clear(field);
    await waitFor(() => expect(field).toHaveValue("Fix it."));
    expect(useMobilePreviewErrorStore.getState().composerDraft).toBe("");
  });

  describe("with the cost controls on", () => {
    const estimate: PreflightEstimate = {
      suggested: { model: "claude-haiku" },
      estimatedCostUSD: 0.012,
      estimatedCostRangeUSD: [0.01, 0.02],
      riskLevel: "low",
      confidence: 0.9,
      alternatives: [],
    };

    it("asks for an estimate of the typed text once it rests, and sending keeps the shown estimate", async () => {
      vi.useFakeTimers();
      const bridge = installFakeBridge();
      const preflights = () =>
        bridge.calls
          .filter((c) => c.cmd === "ws_send")
          .map((c) => JSON.parse((c.args as { json: string }).json) as { type: string })
          .filter((m) => m.type === "ai.preflight.estimate.request");
      useZaduviruvStore.getState().setPreferences({ enabled: true });
      useSessionStore.getState().setConversationId("c1");
      const onSend = vi.fn(() => Promise.resolve());
      render(<InputBar onSend={onSend} />);
      const field = screen.getByRole("textbox", { name: "Message" });
      for (const value of ["f", "fi", "fix", "fix ", "fix i", "fix it"]) {
        fireEvent.change(field, { target: { value } });
        await act(() => vi.advanceTimersByTimeAsync(300));
      }
      await act(() => vi.advanceTimersByTimeAsync(1_200));
      expect(preflights()).toEqual([
        { type: "ai.preflight.estimate.request", data: { conversationId: "c1", prompt: "fix it" } },
      ]);

      act(() => useZaduviruvStore.getState().setEstimate(estimate));
      fireEvent.keyDown(field, { key: "Enter" });
      await act(() => vi.advanceTimersByTimeAsync(5_000));
      expect(onSend).toHaveBeenCalledWith("fix it", []);
      expect(field).toHaveValue("");
      expect(screen.getByRole("region", { name: "Cost Zaduviruv" })).toBeInTheDocument();
      expect(preflights()).toHaveLength(1);
    });

    it("shows the cost notices above the text field, and Approve & Send submits as Enter does", async () => {
      const user = userEvent.setup();
      useZaduviruvStore.getState().setPreferences({ enabled: true });
      useZaduviruvStore.getState().setEstimate(estimate);
      const onSend = vi.fn(() => Promise.resolve());
      render(<InputBar onSend={onSend} />);
      const field = screen.getByRole("textbox", { name: "Message" });
      const banner = screen.getByRole("region", { name: "Cost Zaduviruv" });
      expect(banner.compareDocumentPosition(field) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();

      await user.type(field, "  refactor it ");
      await user.click(screen.getByRole("button", { name: "Approve & Send" }));
      await waitFor(() => expect(field).toHaveValue(""));
      expect(onSend).toHaveBeenCalledWith("refactor it", []);

      act(() => useZaduviruvStore.getState().setPreferences({ mode: "pro" }));
      expect(screen.queryByRole("region", { name: "Cost Zaduviruv" })).toBeNull();
      expect(screen.getByRole("status", { name: "Cost Zaduviruv estimate" })).toHaveTextContent(
        "$0.012 · claude-haiku",
      );
    });
  });
});

function installedSkills(slugs: string[]) {
  const entries = slugs.map(
    (slug) => ({ id: `e-${slug}`, slug, name: slug.toUpperCase(), description: `${slug} help` }) as SkillManifest,
  );
  const store = useLibraryStore.getState();
  store.setRegistryEntries(entries);
  for (const entry of entries) store.markInstalled(entry.id, { id: `us-${entry.slug}`, installedTargets: ["own"] });
}

describe("InputBar slash skills", () => {
  it("offers installed skills after a lone slash, moves the highlight with wrap-around and commits with Enter", async () => {
    const user = userEvent.setup();
    installedSkills(["lint", "pdf", "tests"]);
    const onSend = vi.fn();
    render(<InputBar onSend={onSend} />);
    const field = screen.getByRole("textbox", { name: "Message" });
    await user.type(field, "/");
    const options = () => screen.getAllByRole("option");
    expect(options().map((o) => o.textContent)).toEqual(["/lintlint help", "/pdfpdf help", "/teststests help"]);
    expect(options()[0]).toHaveAttribute("aria-selected", "true");

    await user.keyboard("{ArrowUp}");
    expect(options()[2]).toHaveAttribute("aria-selected", "true");
    await user.keyboard("{ArrowDown}{ArrowDown}");
    expect(options()[1]).toHaveAttribute("aria-selected", "true");
    await user.keyboard("{Enter}");
    expect(field).toHaveValue("/pdf ");
    expect(onSend).not.toHaveBeenCalled();
    expect(screen.queryByRole("listbox")).toBeNull();

    await user.type(field, "go{Enter}");
    expect(onSend).toHaveBeenCalledWith("/pdf go", []);
  });

  it("restarts the highlight when the query changes and commits with the mouse before more words", async () => {
    const user = userEvent.setup();
    installedSkills(["lint", "linter"]);
    render(<InputBar onSend={() => {}} />);
    const field = screen.getByRole("textbox", { name: "Message" });
    await user.type(field, "/l more");
    await user.keyboard("{ArrowLeft}{ArrowLeft}{ArrowLeft}{ArrowLeft}{ArrowLeft}");
    await user.keyboard("{ArrowDown}");
    expect(screen.getAllByRole("option")[1]).toHaveAttribute("aria-selected", "true");
    await user.keyboard("i");
    expect(screen.getAllByRole("option")[0]).toHaveAttribute("aria-selected", "true");

    fireEvent.mouseDown(screen.getByRole("option", { name: /linter/ }));
    expect(field).toHaveValue("/linter more");
    expect((field as HTMLTextAreaElement).selectionStart).toBe(8);
    expect(field).toHaveFocus();
  });

  it("says when nothing matches, stays closed after a letter, and closes on Escape with a blank", async () => {
    const user = userEvent.setup();
    render(<InputBar onSend={() => {}} />);
    const field = screen.getByRole("textbox", { name: "Message" });
    await user.type(field, "a/b");
    expect(screen.queryByText(/No installed skills match/)).toBeNull();

    await user.clear(field);
    await user.type(field, "/xyz");
    expect(screen.getByText('No installed skills match "/xyz". Try Library tab to install one.')).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(field).toHaveValue("/xyz ");
    expect(screen.queryByText(/No installed skills match/)).toBeNull();
  });
});
