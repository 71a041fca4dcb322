// Fetches the worktree and checkpoints of agent work units into the agent store. The gateway may
// not offer these paths at all, so every failure is swallowed here; the runtime actions surface
// them when the user asks explicitly.
import { useAgentStore } from "../stores/agent-store";
import { getAgentWorktree, listAgentCheckpoints } from "./agent-work-unit-api";

const inFlight = new Set<string>();

/** Fetches and stores one work unit's worktree and checkpoints; dropped while one is running. */
export async function hydrateAgentWorkspaceState(workUnitId: string): Promise<void> {
  if (workUnitId === "" || inFlight.has(workUnitId)) return;
  inFlight.add(workUnitId);
  try {
    const [worktree, checkpoints] = await Promise.all([getAgentWorktree(workUnitId), listAgentCheckpoints(workUnitId)]);
    useAgentStore.getState().setWorkspaceState(workUnitId, { worktree, checkpoints });
  } catch {
    // Optional endpoints: a missing or failing one leaves the stored state as it was.
  } finally {
    inFlight.delete(workUnitId);
  }
}

/** Hydrates the distinct work units of the stored agents, in store order, at most `limit`. */
export async function hydrateKnownAgentWorkspaceState(limit = 10): Promise<void> {
  const workUnits = useAgentStore
    .getState()
    .agents.map((agent) => agent.workUnitId)
    .filter((id): id is string => id !== null && id !== "")
    .slice(0, limit);
  await Promise.all([...new Set(workUnits)].map(hydrateAgentWorkspaceState));
}
