import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

import { BootRoot } from "./BootRoot";

function Broken(): never {
  throw new Error("render failed");
}

describe("BootRoot", () => {
  it("replaces the window with the startup error when rendering fails", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <BootRoot>
        <Broken />
      </BootRoot>,
    );
    expect(screen.getByText("Kestrovale encountered a startup error. Please restart the app.")).toBeInTheDocument();
  });
});
