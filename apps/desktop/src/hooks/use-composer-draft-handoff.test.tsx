import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useCallback, useRef, useState } from "react";
import { afterEach, describe, expect, it } from "vitest";

import { useMobilePreviewErrorStore } from "../stores/mobile-preview-error-store";
import { useComposerDraftHandoff } from "./use-composer-draft-handoff";

function Composer() {
  const [text, setText] = useState("");
  const field = useRef<HTMLTextAreaElement>(null);
  const focus = useCallback(() => field.current?.focus(), []);
  useComposerDraftHandoff(text, setText, focus);
  return <textarea aria-label="Message" ref={field} value={text} onChange={(e) => setText(e.target.value)} />;
}

afterEach(() => {
  useMobilePreviewErrorStore.setState(useMobilePreviewErrorStore.getInitialState(), true);
});

describe("composer draft hand-off", () => {
  it("fills an empty composer at once and focuses it", async () => {
    render(<Composer />);
    act(() => useMobilePreviewErrorStore.getState().setComposerDraft("Fix it."));
    const field = screen.getByRole("textbox", { name: "Message" });
    expect(field).toHaveValue("Fix it.");
    expect(useMobilePreviewErrorStore.getState().composerDraft).toBe("");
    await waitFor(() => expect(field).toHaveFocus());
  });

  it("waits while the composer holds text and takes the draft once it is empty", async () => {
    render(<Composer />);
    const field = screen.getByRole("textbox", { name: "Message" });
    await userEvent.type(field, "mine");
    act(() => useMobilePreviewErrorStore.getState().setComposerDraft("Fix it."));
    expect(field).toHaveValue("mine");
    await userEvent.clear(field);
    expect(field).toHaveValue("Fix it.");
    expect(useMobilePreviewErrorStore.getState().composerDraft).toBe("");
  });
});
