// After each "hello_ack": ask the gateway for what the new runtime session should show, the
// workspace's checkpoints and the background agents. Every request names this runtime as its
// target session, so that the gateway answers this client rather than all of the user's.
import { useSessionStore } from "../stores/session-store";
import { wsSend } from "../types/native-ipc";
import { workspaceIdOf } from "./workspace-id";

function scoped(data: Record<string, string>, conversationId: string | null, targetSession: string) {
  if (conversationId !== null && conversationId !== "") data.conversationId = conversationId;
  data.targetSession = targetSession;
  return data;
}

/** Sends the hydration requests the capabilities allow, one after another; never fails. */
export async function requestSupplementalHydration(capabilities: readonly string[]): Promise<void> {
  const { runtimeSessionId, conversationId, workspace } = useSessionStore.getState();
  if (runtimeSessionId === null || runtimeSessionId === "") return;
  const workspaceId = workspaceIdOf(workspace);
  // A failed send is ignored: the connection store reports transport failures.
  if (capabilities.includes("checkpoint") && workspaceId !== null) {
    const data = scoped({ workspaceId }, conversationId, runtimeSessionId);
    await wsSend(JSON.stringify({ type: "checkpoint.list", data })).catch(() => {});
  }
  if (capabilities.includes("cloud_agent")) {
    const data = scoped({}, conversationId, runtimeSessionId);
    await wsSend(JSON.stringify({ type: "background.agent.list", data })).catch(() => {});
  }
}
