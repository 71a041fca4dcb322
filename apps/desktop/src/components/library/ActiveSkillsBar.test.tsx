import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";

import { useLibraryStore } from "../../stores/library-store";
import { ActiveSkillsBar } from "./ActiveSkillsBar";

afterEach(() => {
  cleanup();
  useLibraryStore.setState(useLibraryStore.getInitialState(), true);
});

describe("ActiveSkillsBar", () => {
  it("shows one chip per activation of the last answer, with the reason or the slug as tooltip", () => {
    const { container } = render(<ActiveSkillsBar />);
    expect(container).toBeEmptyDOMElement();

    act(() =>
      useLibraryStore.getState().setLastTurnActivations([
        { slug: "lint", reason: "style fixes" },
        { slug: "pdf", reason: "" },
      ]),
    );
    expect(screen.getByText("Activated this turn:")).toBeInTheDocument();
    expect(screen.getByText("⚡ lint")).toHaveAttribute("title", "style fixes");
    expect(screen.getByText("⚡ pdf")).toHaveAttribute("title", "pdf");

    act(() => useLibraryStore.getState().setLastTurnActivations([]));
    expect(container).toBeEmptyDOMElement();
  });
});
