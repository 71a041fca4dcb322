// The composer's warning that requests will go to a bring-your-own-key model that cannot call
// tools, so file edits, terminal and search would fail.
import { getByokToolCallingSupport } from "@kestrovale/shared/models/byok-utils";

export interface ByokToolWarning {
  provider: string;
  model: string;
  suggestedModel?: string;
}

export function byokToolWarning(input: {
  usageMode: string;
  activeProvider: string | null;
  hasKey: boolean;
  model: string | undefined;
}): ByokToolWarning | null {
  if (input.usageMode !== "BYOK" || input.activeProvider === null || !input.hasKey || !input.model) return null;
  const support = getByokToolCallingSupport({ provider: input.activeProvider, model: input.model });
  if (support.supportsToolCalling !== false) return null;
  const warning: ByokToolWarning = { provider: input.activeProvider, model: input.model };
  if (support.suggestedModel !== undefined) warning.suggestedModel = support.suggestedModel;
  return warning;
}
