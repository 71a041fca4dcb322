import { useShallow } from "zustand/react/shallow";

import { useByokStore } from "../stores/byok-store";
import { useCapabilityStore } from "../stores/capability-store";
import { useProviderStore } from "../stores/provider-store";
import { useSessionStore } from "../stores/session-store";
import { modelRefusalFor, type ModeAvailabilityInput } from "../lib/chat/chat-modes";
import { workspacePathOf } from "../lib/workspace-identity";

/** What decides which chat modes can work, following every store it comes from. */
export function useChatModeAvailabilityInput(): ModeAvailabilityInput {
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const workspacePath = useSessionStore((s) => workspacePathOf(s.workspace));
  const capabilitiesHydrated = useCapabilityStore((s) => s.hydrated);
  const clientFeatures = useCapabilityStore((s) => s.features.client);
  const byok = useByokStore(
    useShallow((s) => ({
      usageMode: s.usageMode,
      byokProvider: s.activeProvider,
      byokModel: s.activeProvider === null ? "" : (s.configs[s.activeProvider]?.model ?? ""),
    })),
  );
  const picked = useProviderStore(
    useShallow((s) => ({
      selectedProvider: s.selectedProvider,
      selectedProviderLabel:
        s.providers.find((p) => p.provider === s.selectedProvider)?.displayName ?? s.selectedProvider,
      selectedModel: s.selectedModel,
    })),
  );
  return {
    runtimeSessionId,
    workspacePath,
    modelRefusal: modelRefusalFor({ ...byok, ...picked }),
    capabilitiesHydrated,
    clientFeatures,
  };
}
