import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useSessionStore } from "../../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { CodeBlock } from "./CodeBlock";

const linesOf = (count: number) => Array.from({ length: count }, (_, i) => `line ${i + 1}`).join("\n") + "\n";

let bridge: FakeBridge;
let answer: () => unknown;

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  answer = () => ({ success: true });
  bridge = installFakeBridge((cmd) => (cmd === "exec_tool" ? answer() : null));
});

afterEach(() => {
  vi.useRealTimers();
  useSessionStore.getState().reset();
});

const user = () => userEvent.setup({ advanceTimers: vi.advanceTimersByTime });

describe("CodeBlock", () => {
  it("starts a 25-line block collapsed and expands it", async () => {
    const { container } = render(<CodeBlock code={linesOf(25)} lang="ts" />);
    expect(screen.getByText("25 lines")).toBeInTheDocument();
    expect(container.querySelector("code")?.textContent).not.toContain("line 17");
    await user().click(screen.getByRole("button", { name: "Show 9 more lines" }));
    expect(container.querySelector("code")?.textContent).toContain("line 25");
    expect(screen.getByRole("button", { name: "Collapse" })).toBeInTheDocument();
  });

  it("gives a 24-line block no toggle", () => {
    render(<CodeBlock code={linesOf(24)} lang="ts" />);
    expect(screen.queryByRole("button", { name: /more line|Collapse/ })).toBeNull();
  });

  it("labels the language, file and line count and highlights python", async () => {
    const { container } = render(<CodeBlock code={"x = 1\n"} lang="py" filename="a.py" highlightLines={[1]} />);
    expect(screen.getByText("Python")).toBeInTheDocument();
    expect(screen.getByText("· a.py")).toBeInTheDocument();
    expect(screen.getByText("1 line")).toBeInTheDocument();
    await vi.waitFor(() => expect(container.querySelectorAll("code span[style]").length).toBeGreaterThan(1), {
      timeout: 20_000,
    });
    expect(container.querySelector("code > div")?.className).toContain("rgba(251,191,36,0.10)");
  });

  it("draws a diff block with line classes", () => {
    const { container } = render(<CodeBlock code={"+++ b/x\n@@ -1 +1 @@\n-a\n+b\n c\n"} lang="diff" />);
    expect(screen.getByText("Diff")).toBeInTheDocument();
    expect([...container.querySelectorAll("[data-diff]")].map((line) => line.getAttribute("data-diff"))).toEqual([
      "meta",
      "hunk",
      "remove",
      "add",
      "context",
    ]);
  });

  it("offers Apply only with a file name and an open workspace", () => {
    const { rerender } = render(<CodeBlock code="x" lang="ts" filename="a.ts" />);
    expect(screen.queryByRole("button", { name: "Apply" })).toBeNull();
    act(() => useSessionStore.setState({ workspace: { path: "/w", name: "w" } }));
    rerender(<CodeBlock code="x" lang="ts" filename="a.ts" />);
    expect(screen.getByRole("button", { name: "Apply" })).toHaveAttribute("title", "Write contents to a.ts");
    rerender(<CodeBlock code="x" lang="ts" />);
    expect(screen.queryByRole("button", { name: "Apply" })).toBeNull();
  });

  it("applies the block to its file and reports success and failure", async () => {
    useSessionStore.setState({ workspace: { path: "/w", name: "w" } });
    render(<CodeBlock code={"const a = 1;\n"} lang="ts" filename="src/a.ts" />);
    await user().click(screen.getByRole("button", { name: "Apply" }));
    expect(await screen.findByRole("button", { name: "Applied" })).toBeInTheDocument();
    expect(bridge.calls[0]).toMatchObject({
      cmd: "exec_tool",
      args: { workspace: "/w", name: "create_file", args: { path: "src/a.ts", content: "const a = 1;\n" } },
    });
    await act(() => vi.advanceTimersByTimeAsync(1600));
    expect(screen.getByRole("button", { name: "Apply" })).toBeInTheDocument();

    answer = () => ({ success: false, error: "disk full" });
    await user().click(screen.getByRole("button", { name: "Apply" }));
    expect(await screen.findByRole("button", { name: "Apply failed" })).toHaveAttribute("title", "disk full");
  });

  it("copies the whole code, also when collapsed, and says so for a moment", async () => {
    const code = linesOf(30);
    const writes: string[] = [];
    const u = user();
    vi.spyOn(navigator.clipboard, "writeText").mockImplementation(async (text) => {
      writes.push(text);
    });
    render(<CodeBlock code={code} lang="ts" />);
    await u.click(screen.getByRole("button", { name: "Copy" }));
    expect(writes).toEqual([code]);
    expect(await screen.findByRole("button", { name: "Copied" })).toBeInTheDocument();
    await act(() => vi.advanceTimersByTimeAsync(1400));
    expect(screen.getByRole("button", { name: "Copy" })).toBeInTheDocument();
  });

  it("toggles line wrap", async () => {
    render(<CodeBlock code="x" lang="ts" />);
    await user().click(screen.getByRole("button", { name: "Enable line wrap" }));
    expect(screen.getByRole("button", { name: "Disable line wrap" })).toHaveTextContent("No wrap");
  });
});
