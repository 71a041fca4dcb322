// Models that cannot run agent mode because they have no native tool calling, whatever a
// provider's catalogue says. Agent mode is refused for them before a request is sent.
const NO_NATIVE_TOOL_CALLING: readonly string[] = ["sonar", "sonar-pro"];

export interface AgentModeDisabledReason {
  reason: "no_native_tool_calling";
  message: string;
}

export function isAgentModeDisabledForModel(modelId: string | null | undefined): boolean {
  return NO_NATIVE_TOOL_CALLING.includes((modelId ?? "").trim());
}

/** Why agent mode is off for `modelId`, naming the provider when a label is given; null when it is not. */
export function getDisabledReason(
  modelId: string | null | undefined,
  providerLabel?: string | null,
): AgentModeDisabledReason | null {
  const model = (modelId ?? "").trim();
  if (!NO_NATIVE_TOOL_CALLING.includes(model)) return null;
  const provider = providerLabel ? ` (${providerLabel})` : "";
  return {
    reason: "no_native_tool_calling",
    message: `Agent mode is disabled for "${model}"${provider} because the model does not support native tool calling. Switch to a model that does, or use chat mode.`,
  };
}
