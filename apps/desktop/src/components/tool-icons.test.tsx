import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";

import { iconForTool } from "./tool-icons";

const drawing = (tool: string) => render(iconForTool(tool)).container.innerHTML;

describe("iconForTool", () => {
  it("draws a 16 by 16 line icon hidden from assistive technology, with the caller's overrides", () => {
    const svg = render(iconForTool("read_file", { className: "size-3", strokeWidth: 2 })).container.querySelector(
      "svg",
    );
    expect(svg).toHaveAttribute("viewBox", "0 0 16 16");
    expect(svg).toHaveAttribute("fill", "none");
    expect(svg).toHaveAttribute("stroke", "currentColor");
    expect(svg).toHaveAttribute("stroke-linecap", "round");
    expect(svg).toHaveAttribute("stroke-linejoin", "round");
    expect(svg).toHaveAttribute("aria-hidden", "true");
    expect(svg).toHaveAttribute("stroke-width", "2");
    expect(svg).toHaveClass("size-3");
  });

  it("groups the tools by kind", () => {
    const groups = [
      ["git_status", "git_push", "git_anything"],
      ["create_file"],
      ["update_file", "insert_at_line", "search_replace"],
      ["delete_file", "delete_directory"],
      ["read_file", "get_file_info", "list_files", "file_exists"],
      ["create_directory"],
      ["search_in_files"],
      ["execute_command", "run_command", "run_terminal_command"],
      ["mcp:x:y", "browser_open", "constructor"],
    ];
    const drawings = groups.map((group) => {
      const shapes = new Set(group.map(drawing));
      expect(shapes.size, group.join()).toBe(1);
      return [...shapes][0];
    });
    expect(new Set(drawings).size).toBe(groups.length);
  });
});
