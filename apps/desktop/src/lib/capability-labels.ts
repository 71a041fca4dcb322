// How a gateway capability name reads in the status views.
const CAPABILITY_LABELS: Readonly<Record<string, string>> = {
  chat: "Chat",
  stream: "Streaming",
  plan_mode: "Plan mode",
  tool_approval: "Tool approval",
  batch_approval: "Batch approval",
  cascade: "Cascade",
  checkpoint: "Checkpoints",
  cloud_agent: "Background agents",
  terminal: "Terminal",
  browser: "Browser",
  preview: "Preview",
  inline_edit: "Inline edit",
  mcp: "MCP",
  brainstorm: "Brainstorm",
  tdd: "TDD",
  verification: "Verification",
};

/** The capability's label; an unknown name with its underscores turned into spaces, none for "". */
export function capabilityLabel(name: string): string {
  return CAPABILITY_LABELS[name] ?? name.replaceAll("_", " ");
}
