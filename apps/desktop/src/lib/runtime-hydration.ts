// After each "hello_ack": ask the gateway for what the new runtime session should show, the
// workspace's checkpoints and the background agents (with the worktrees and checkpoints of the
// agents already known). Every request names this runtime as its target session, so that the
// gateway answers this client rather than all of the user's.
import { useSessionStore } from "../stores/session-store";
import { hydrateKnownAgentWorkspaceState } from "./agent-operations-hydration";
import { sendWorkspaceRuntimeMessage } from "./gateway/gateway-send";
import { buildBackgroundAgentList, buildCheckpointList, type OutgoingRecord } from "./outgoing-messages";
import { workspaceIdOf } from "./workspace/workspace-id";

// A failed send is ignored: the connection store reports transport failures.
const send = (message: OutgoingRecord) => sendWorkspaceRuntimeMessage(message).catch(() => {});

/** Sends the hydration requests the capabilities allow, one after another; never fails. */
export async function requestSupplementalHydration(capabilities: readonly string[]): Promise<void> {
  const { runtimeSessionId, conversationId, workspace } = useSessionStore.getState();
  if (runtimeSessionId === null || runtimeSessionId === "") return;
  const scope = { conversationId: conversationId ?? undefined, targetSession: runtimeSessionId };
  const workspaceId = workspaceIdOf(workspace);
  if (capabilities.includes("checkpoint") && workspaceId !== null) {
    await send(buildCheckpointList(workspaceId, {}, scope));
  }
  if (capabilities.includes("cloud_agent")) {
    await send(buildBackgroundAgentList(scope));
    await hydrateKnownAgentWorkspaceState();
  }
}
