import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { ToastStack } from "./Toast";

describe("ToastStack", () => {
  it("dismisses a toast of 0 ms right after it renders, with no close button", async () => {
    const onDismiss = vi.fn();
    render(
      <ToastStack toasts={[{ id: "t1", title: "Saved", tone: "success", dismissAfterMs: 0 }]} onDismiss={onDismiss} />,
    );
    expect(screen.getByText("Saved")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Dismiss" })).not.toBeInTheDocument();
    await waitFor(() => expect(onDismiss).toHaveBeenCalledWith("t1"));
  });

  it("keeps a toast without a time and dismisses it by its button", async () => {
    const user = userEvent.setup();
    const onDismiss = vi.fn();
    render(
      <ToastStack
        toasts={[{ id: "t2", title: "Runtime starting", detail: "Connecting to the gateway", tone: "wait" }]}
        onDismiss={onDismiss}
      />,
    );
    expect(screen.getByText("Connecting to the gateway")).toBeInTheDocument();
    expect(onDismiss).not.toHaveBeenCalled();
    await user.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(onDismiss).toHaveBeenCalledWith("t2");
  });

  it("renders nothing for an empty list", () => {
    const { container } = render(<ToastStack toasts={[]} onDismiss={() => {}} />);
    expect(container).toBeEmptyDOMElement();
  });
});
