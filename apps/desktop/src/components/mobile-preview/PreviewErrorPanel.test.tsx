import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { useMobilePreviewErrorStore } from "../../stores/mobile-preview-error-store";
import { useMobilePreviewStore } from "../../stores/mobile-preview-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { PreviewErrorPanel } from "./PreviewErrorPanel";

let bridge: FakeBridge;
const subscription = () =>
  bridge.calls.find((c) => c.cmd === "plugin:event|listen")?.args as { event: string; handler: number };

function detect(
  fingerprint: string,
  over: { projectRoot?: string; kind?: string; message?: string; stack?: string[] } = {},
) {
  const {
    projectRoot = "/w/app",
    kind = "TypeError",
    message = "x is undefined",
    stack = ["at foo (a.js:1:2)"],
  } = over;
  act(() =>
    bridge.fire(subscription().handler, {
      event: "mobile-preview:error-detected",
      id: 1,
      payload: { projectRoot, detectedAt: 1, error: { kind, message, stack, fingerprint } },
    }),
  );
}

beforeEach(() => {
  bridge = installFakeBridge();
});

afterEach(() => {
  useMobilePreviewErrorStore.setState(useMobilePreviewErrorStore.getInitialState(), true);
  useMobilePreviewStore.setState(useMobilePreviewStore.getInitialState(), true);
});

describe("PreviewErrorPanel", () => {
  it("shows one card per fingerprint, counting repeats, and ends its subscription", async () => {
    const { container, unmount } = render(<PreviewErrorPanel />);
    await waitFor(() => expect(subscription()?.event).toBe("mobile-preview:error-detected"));
    expect(container).toBeEmptyDOMElement();

    detect("f1", { message: "old" });
    detect("f1", { message: "x is undefined" });
    detect("", { message: "dropped" });
    const card = screen.getByRole("alert");
    expect(within(card).getByRole("heading")).toHaveTextContent("Preview error: TypeError×2");
    expect(card).toHaveTextContent("x is undefined");
    expect(card).toHaveTextContent("at foo (a.js:1:2)");

    for (const f of ["f2", "f3", "f4", "f5"]) detect(f, { kind: "Error", message: "" });
    expect(screen.getAllByRole("alert")).toHaveLength(4);
    expect(screen.queryByText("x is undefined")).toBeNull();
    expect(screen.getAllByText("(no message)")).toHaveLength(4);

    await userEvent.click(screen.getAllByRole("button", { name: "Dismiss preview error" })[0]!);
    expect(screen.getAllByRole("alert")).toHaveLength(3);

    unmount();
    await waitFor(() => expect(bridge.callbacks.size).toBe(0));
  });

  it("shows only the selected project's errors unless told otherwise", async () => {
    useMobilePreviewStore.getState().selectProjectRoot("/w/app");
    const { rerender } = render(<PreviewErrorPanel />);
    await waitFor(() => expect(subscription()).toBeDefined());
    detect("mine");
    detect("theirs", { projectRoot: "/w/other", kind: "RangeError" });
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    rerender(<PreviewErrorPanel filterBySelectedProject={false} />);
    expect(screen.getAllByRole("alert")).toHaveLength(2);
  });

  it("puts the fix prompt into the composer draft", async () => {
    render(<PreviewErrorPanel />);
    await waitFor(() => expect(subscription()).toBeDefined());
    detect("r", { kind: "ReferenceError", message: "a is not defined", stack: [] });
    await userEvent.click(screen.getByRole("button", { name: "Fix this →" }));
    expect(useMobilePreviewErrorStore.getState().composerDraft).toBe(
      "There is a mobile preview error in this project:\n\nReferenceError: a is not defined\n\nFix it.",
    );
  });
});
