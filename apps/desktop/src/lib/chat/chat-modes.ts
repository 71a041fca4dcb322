// The four chat modes the switcher offers, when each can work, and the switch itself: a waiting
// plan or a running cascade flow is only given up after the user agreed and the gateway was told.
import { getByokProviderMeta } from "@kestrovale/shared/byok/providers";

import { useByokStore } from "../../stores/byok-store";
import { useCapabilityStore } from "../../stores/capability-store";
import { useCustomModesStore } from "../../stores/custom-modes-store";
import { useProviderStore } from "../../stores/provider-store";
import { useSessionStore, type DesktopUiMode } from "../../stores/session-store";
import { getDisabledReason } from "../byok-capabilities";
import { sendWorkspaceRuntimeMessage } from "../gateway/gateway-send";
import { modeSwitchPreflight } from "../mode-switch-preflight";
import { workspacePathOf } from "../workspace-identity";

export interface ChatModeOption {
  value: DesktopUiMode;
  label: string;
  hint: string;
  /** The client feature the gateway must enable, if any. */
  capability: string | null;
}

export const CHAT_MODE_OPTIONS: readonly ChatModeOption[] = [
  { value: "aiChat", label: "Chat", hint: "Quick answers, no tools", capability: null },
  { value: "agent", label: "Agent", hint: "Discuss first; runs tools only for clear tasks", capability: null },
  { value: "plan", label: "Plan", hint: "Design before doing", capability: "plan_mode" },
  { value: "cascade", label: "Cascade", hint: "Multi-step flow with approval gates", capability: "cascade" },
];

export const NEEDS_FOLDER_NOTE = "Agent mode requires an open folder and an active desktop runtime.";
const PLAN_QUESTION = "A plan is waiting for approval. Switching mode will discard it. Continue?";
const CASCADE_QUESTION = "A cascade flow is in progress. Switching mode will cancel the flow. Continue?";

export interface ModeAvailabilityInput {
  runtimeSessionId: string | null;
  workspacePath: string | null;
  /** Why the effective model cannot call tools, or null. */
  modelRefusal: string | null;
  capabilitiesHydrated: boolean;
  clientFeatures: Readonly<Record<string, boolean>>;
}

export interface ModeAvailability {
  available: boolean;
  tooltip: string;
  /** Agent and Cascade are refused for want of a folder or runtime. */
  needsFolder: boolean;
  /** Agent and Cascade are refused for the model. */
  refusedForModel: boolean;
}

export function chatModeAvailability(option: ChatModeOption, input: ModeAvailabilityInput): ModeAvailability {
  const usesTools = option.value === "agent" || option.value === "cascade";
  const ready = input.runtimeSessionId !== null && input.runtimeSessionId !== "" && input.workspacePath !== null;
  if (usesTools && !ready) {
    return {
      available: false,
      tooltip: `${option.label} mode requires an open folder and an active desktop runtime.`,
      needsFolder: true,
      refusedForModel: false,
    };
  }
  if (usesTools && input.modelRefusal !== null) {
    return {
      available: false,
      tooltip: input.modelRefusal || `${option.label} mode is unavailable for this model.`,
      needsFolder: false,
      refusedForModel: true,
    };
  }
  if (option.capability !== null && input.capabilitiesHydrated && input.clientFeatures[option.capability] !== true) {
    return {
      available: false,
      tooltip: `${option.label} mode is not enabled for this desktop workspace.`,
      needsFolder: false,
      refusedForModel: false,
    };
  }
  return { available: true, tooltip: option.hint, needsFolder: false, refusedForModel: false };
}

export interface ModelChoice {
  usageMode: string;
  byokProvider: string | null;
  byokModel: string;
  selectedProvider: string | null;
  selectedProviderLabel: string | null;
  selectedModel: string | null;
}

/**
 * The refusal text for the model requests would go to, or null when it can call tools: the
 * bring-your-own-key model of the active provider when that is in use, else the picked model.
 */
export function modelRefusalFor(choice: ModelChoice): string | null {
  const byokModel = choice.byokModel.trim();
  if (choice.usageMode === "BYOK" && choice.byokProvider !== null && byokModel !== "") {
    const label = getByokProviderMeta(choice.byokProvider)?.label ?? choice.byokProvider;
    return getDisabledReason(byokModel, label)?.message ?? null;
  }
  return getDisabledReason(choice.selectedModel, choice.selectedProviderLabel)?.message ?? null;
}

/** The model choice as the stores hold it now. */
export function currentModelChoice(): ModelChoice {
  const byok = useByokStore.getState();
  const providers = useProviderStore.getState();
  const selected = providers.providers.find((p) => p.provider === providers.selectedProvider);
  return {
    usageMode: byok.usageMode,
    byokProvider: byok.activeProvider,
    byokModel: byok.activeProvider === null ? "" : (byok.configs[byok.activeProvider]?.model ?? ""),
    selectedProvider: providers.selectedProvider,
    selectedProviderLabel: selected?.displayName ?? providers.selectedProvider,
    selectedModel: providers.selectedModel,
  };
}

/** The availability inputs as the stores hold them now. */
export function currentAvailabilityInput(): ModeAvailabilityInput {
  const session = useSessionStore.getState();
  const capabilities = useCapabilityStore.getState();
  return {
    runtimeSessionId: session.runtimeSessionId,
    workspacePath: workspacePathOf(session.workspace),
    modelRefusal: modelRefusalFor(currentModelChoice()),
    capabilitiesHydrated: capabilities.hydrated,
    clientFeatures: capabilities.features.client,
  };
}

/**
 * The chat mode to fall back to when the current one cannot work, or null. Only the chat mode
 * changes: the permission mode stays and the gateway is not told.
 */
export function fallbackMode(current: DesktopUiMode, input: ModeAvailabilityInput): DesktopUiMode | null {
  const option = CHAT_MODE_OPTIONS.find((o) => o.value === current);
  if (option === undefined || current === "aiChat") return null;
  return chatModeAvailability(option, input).available ? null : "aiChat";
}

export interface SwitchModeDeps {
  /** A yes/no question answered before anything is sent. */
  confirm: (question: string) => boolean;
}

const defaultDeps: SwitchModeDeps = { confirm: (question) => window.confirm(question) };

/**
 * Switches the chat mode as the user picked it. A declined question, or a failed discard or
 * cancel send, leaves everything unchanged.
 */
export async function switchMode(target: DesktopUiMode, deps: SwitchModeDeps = defaultDeps): Promise<void> {
  const session = useSessionStore.getState();
  const from = session.currentMode;
  if (target === from) return;
  const conversationId = session.conversationId;
  const preflight = modeSwitchPreflight(session);
  let discardedPlan = false;
  let cancelledCascadeFlowId: string | null = null;

  if (preflight.kind === "discard-plan") {
    if (!deps.confirm(PLAN_QUESTION)) return;
    if (conversationId !== null) {
      try {
        await sendWorkspaceRuntimeMessage({ type: "ai.plan.discarded", data: { conversationId } });
      } catch {
        return;
      }
    }
    useSessionStore.getState().setPendingPlan(false);
    discardedPlan = true;
  } else if (preflight.kind === "cancel-cascade") {
    if (!deps.confirm(CASCADE_QUESTION)) return;
    if (conversationId !== null) {
      try {
        await sendWorkspaceRuntimeMessage({
          type: "cascade.flow.cancel",
          data: { conversationId, flowId: preflight.flowId },
        });
      } catch {
        return;
      }
    }
    useSessionStore.getState().setActiveCascadeFlowId(null);
    cancelledCascadeFlowId = preflight.flowId;
  }

  if (conversationId !== null) {
    const modeId = useCustomModesStore.getState().activeModeId;
    void sendWorkspaceRuntimeMessage({
      type: "mode.switch",
      data: {
        conversationId,
        fromSurfaceMode: from,
        toSurfaceMode: target,
        fromModeId: modeId,
        toModeId: modeId,
        discardedPlan,
        cancelledCascadeFlowId,
        timestamp: new Date().toISOString(),
      },
    }).catch(() => {});
  }

  const now = useSessionStore.getState();
  now.setCurrentMode(target);
  if (target === "plan") now.setPermissionMode("plan");
  else if (now.permissionMode === "plan") now.setPermissionMode("auto_run");
}
