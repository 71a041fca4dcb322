// The two fixed resets of the runtime's state. The workspace-scoped reset runs when the
// workspace changes and when the gateway rejects the runtime; the user-scoped reset when nobody
// is signed in or the signed-in user changes. Neither touches the session store (it rebuilds
// itself per user), the auth store, the library store, the streaming slot, the in-flight stream
// trackers or the resume state.
import { useActivityStore } from "../stores/activity-store";
import { useAgentStore } from "../stores/agent-store";
import { useApprovalStore } from "../stores/approval-store";
import { useBrowserAutomationStore } from "../stores/browser-automation-store";
import { useByokStore } from "../stores/byok-store";
import { useCapabilityStore } from "../stores/capability-store";
import { useCheckpointStore } from "../stores/checkpoint-store";
import { useCommandStore } from "../stores/command-store";
import { useConnectionStore } from "../stores/connection-store";
import { useContextStore } from "../stores/context-store";
import { useContextUsageStore } from "../stores/context-usage-store";
import { useCustomModesStore } from "../stores/custom-modes-store";
import { useGitStore } from "../stores/git-store";
import { useMcpManagerStore } from "../stores/mcp-manager-store";
import { usePatchReviewStore } from "../stores/patch-review-store";
import { usePreviewStore } from "../stores/preview-store";
import { useProviderStore } from "../stores/provider-store";
import { useTimelineStore } from "../stores/timeline-store";
import { useTodoStore } from "../stores/todo-store";
import { useTurboStore } from "../stores/turbo-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { setSessionSnapshotClient } from "./session-snapshot";

/** In this order; a store added to the runtime adds its reset at its place here. */
const WORKSPACE_SCOPED_RESETS: readonly (() => void)[] = [
  () => setSessionSnapshotClient(null),
  () => useCapabilityStore.getState().reset(),
  () => useConnectionStore.getState().reset(),
  () => useGitStore.getState().reset(),
  () => usePatchReviewStore.getState().reset(),
  () => usePreviewStore.getState().reset(),
  () => useActivityStore.getState().reset(),
  () => useAgentStore.getState().reset(),
  () => useApprovalStore.getState().reset(),
  () => useCheckpointStore.getState().reset(),
  () => useCommandStore.getState().reset(),
  () => useContextStore.getState().reset(),
  () => useContextUsageStore.getState().reset(),
  () => useCustomModesStore.getState().reset(),
  () => useTimelineStore.getState().reset(),
  () => useTodoStore.getState().reset(),
  () => useTurboStore.getState().reset(),
  () => useWorkspaceStore.getState().reset(),
  () => useBrowserAutomationStore.getState().reset(),
  () => useMcpManagerStore.getState().reset(),
];

/**
 * Run after the workspace-scoped reset when the user changes. Of the key settings only the
 * gateway's part goes: the active provider and each provider's local settings stay.
 */
const USER_SCOPED_RESETS: readonly (() => void)[] = [
  () => useProviderStore.getState().reset(),
  () => useByokStore.getState().resetRemoteState(),
];

export function resetWorkspaceScopedDesktopState(): void {
  for (const reset of WORKSPACE_SCOPED_RESETS) reset();
}

export function resetAuthScopedDesktopState(): void {
  resetWorkspaceScopedDesktopState();
  for (const reset of USER_SCOPED_RESETS) reset();
}
