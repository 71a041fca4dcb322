import { useEffect, useState } from "react";
import { useShallow } from "zustand/react/shallow";

import { useCapability } from "../../hooks/use-capability";
import { useRuntimeActions } from "../../hooks/use-runtime-actions";
import {
  ACTIVE_STATUSES,
  AGENT_LANES,
  isAgentInScope,
  isDailyLimitFailure,
  SUMMARY_TILES,
  type LaneTone,
} from "../../lib/agent-panel";
import { failureText } from "../../lib/app/error-text";
import { workspaceIdOf } from "../../lib/workspace-identity";
import { useAgentStore } from "../../stores/agent-store";
import { useSessionStore } from "../../stores/session-store";
import { UnavailableState } from "../capability/UnavailableState";
import { AgentDetail } from "./AgentDetail";
import { AgentRow } from "./AgentRow";

const LANE_DOTS: Record<LaneTone, string> = {
  brand: "bg-brand-500",
  amber: "bg-amber-400",
  sky: "bg-sky-400",
  violet: "bg-violet-400",
  red: "bg-red-500",
  emerald: "bg-emerald-400",
};

const BUTTON = "rounded border border-neutral-700 px-2 py-0.5 text-xs hover:bg-neutral-800 disabled:opacity-50";

const EMPTY_TEXT = [
  "No background agents for this session. Spawn one from a task and Kestrovale will keep the",
  "work attached to the selected workspace runtime.",
].join(" ");
const DAILY_LIMIT_NOTE = [
  "A previous background agent hit the daily limit. It is hidden from the active work list so",
  "the cockpit only shows actionable agents.",
].join(" ");

function SpawnForm({
  task,
  onTask,
  spawning,
  workspaceOpen,
  onSpawn,
}: {
  task: string;
  onTask: (task: string) => void;
  spawning: boolean;
  workspaceOpen: boolean;
  onSpawn: () => void;
}) {
  const locked = spawning || !workspaceOpen;
  return (
    <div className="flex flex-col gap-1">
      <label className="text-xs text-neutral-400" htmlFor="agent-spawn-task">
        Spawn background agent
      </label>
      <textarea
        id="agent-spawn-task"
        rows={3}
        className="rounded border border-neutral-700 bg-transparent p-2 text-sm"
        placeholder="Describe the long-running task"
        value={task}
        disabled={locked}
        onChange={(event) => onTask(event.target.value)}
      />
      <button type="button" className={BUTTON} disabled={locked || task.trim() === ""} onClick={onSpawn}>
        {spawning ? "Spawning…" : "Spawn agent"}
      </button>
    </div>
  );
}

/** The command centre of the background and cloud agents of this conversation and runtime. */
export function AgentPanel() {
  const capability = useCapability("cloud_agent");
  const actions = useRuntimeActions();
  const agents = useAgentStore((s) => s.agents);
  const { conversationId, runtimeSessionId, workspace } = useSessionStore(
    useShallow((s) => ({
      conversationId: s.conversationId,
      runtimeSessionId: s.runtimeSessionId,
      workspace: s.workspace,
    })),
  );
  const workspaceId = workspaceIdOf(workspace);
  const [task, setTask] = useState("");
  const [spawning, setSpawning] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const [panelError, setPanelError] = useState<string | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(null);

  useEffect(() => {
    if (!capability.available) return;
    // A failure is already the connection error; the list is asked for again on the next change.
    actions.listBackgroundAgents().catch(() => {});
  }, [actions, capability.available, conversationId, runtimeSessionId]);

  if (!capability.available) {
    return (
      <UnavailableState
        title="Background agents"
        description="Long-running agent work controlled through Gateway and executed by an explicitly selected workspace runtime."
        reason={capability.reason}
      />
    );
  }

  const scope = { conversationId, runtimeSessionId, workspaceId };
  const scoped = agents.filter((agent) => isAgentInScope(agent, scope));
  const visible = scoped.filter((agent) => !isDailyLimitFailure(agent));
  const hasDailyLimitFailure = scoped.length > visible.length;
  const selected = visible.find((agent) => agent.id === selectedId) ?? visible[0] ?? null;
  const activeCount = scoped.filter((agent) => ACTIVE_STATUSES.includes(agent.status)).length;

  const refresh = async () => {
    if (refreshing) return;
    setRefreshing(true);
    setPanelError(null);
    try {
      await actions.listBackgroundAgents();
    } catch (error) {
      setPanelError(failureText(error, "Background agent refresh failed"));
    } finally {
      setRefreshing(false);
    }
  };

  const spawn = async () => {
    const trimmed = task.trim();
    if (trimmed === "" || spawning) return;
    setSpawning(true);
    try {
      await actions.spawnBackgroundAgent(trimmed);
      setTask("");
    } catch (error) {
      setPanelError(failureText(error, "Background agent spawn failed"));
    } finally {
      setSpawning(false);
    }
  };

  const spawnForm = (
    <SpawnForm
      task={task}
      onTask={setTask}
      spawning={spawning}
      workspaceOpen={workspaceId !== null}
      onSpawn={() => void spawn()}
    />
  );
  const errorLine = panelError && (
    <p role="alert" className="text-xs text-red-400">
      {panelError}
    </p>
  );

  if (scoped.length === 0) {
    return (
      <div className="flex flex-col gap-2 rounded-md border border-neutral-800 p-3 text-sm">
        <div className="font-medium">Background agents</div>
        {spawnForm}
        {errorLine}
        <p className="text-neutral-400">{EMPTY_TEXT}</p>
        <button type="button" className={BUTTON} disabled={refreshing} onClick={() => void refresh()}>
          {refreshing ? "Refreshing…" : "Refresh agents"}
        </button>
      </div>
    );
  }

  return (
    <section aria-label="Background agents" className="flex flex-col gap-3 text-sm">
      <header className="flex items-start gap-2">
        <div className="flex-1">
          <h2 className="font-semibold">Agent Command Center</h2>
          <div className="text-xs text-neutral-500">
            {runtimeSessionId ? `Runtime ${runtimeSessionId}` : "No runtime selected"}
          </div>
        </div>
        <span className="text-xs text-neutral-400">{`${activeCount} active · ${visible.length} visible`}</span>
        <button type="button" className={BUTTON} disabled={refreshing} onClick={() => void refresh()}>
          {refreshing ? "Refreshing…" : "Refresh"}
        </button>
      </header>
      <div className="grid grid-cols-4 gap-2">
        {SUMMARY_TILES.map((tile) => (
          <div key={tile.label} className="rounded border border-neutral-800 p-2" aria-label={`${tile.label} agents`}>
            <div className="text-xs text-neutral-500">{tile.label}</div>
            <div className="text-lg tabular-nums">
              {visible.filter((agent) => tile.statuses.includes(agent.status)).length}
            </div>
          </div>
        ))}
      </div>
      {spawnForm}
      {errorLine}
      {hasDailyLimitFailure && <p className="text-xs text-amber-400">{DAILY_LIMIT_NOTE}</p>}
      <div className="grid grid-cols-[minmax(0,1fr)_minmax(0,20rem)] gap-3">
        <div className="flex flex-col gap-3">
          {AGENT_LANES.map((lane) => {
            const members = visible.filter((agent) => lane.statuses.includes(agent.status));
            if (members.length === 0) return null;
            return (
              <section key={lane.title} aria-label={lane.title}>
                <h3 className="mb-1 flex items-center gap-2 text-xs font-medium text-neutral-300">
                  <span aria-hidden="true" className={`size-2 rounded-full ${LANE_DOTS[lane.tone]}`} />
                  {lane.title}
                </h3>
                <ul className="flex flex-col gap-2">
                  {members.map((agent) => (
                    <AgentRow
                      key={agent.id}
                      agent={agent}
                      selected={agent === selected}
                      onOpen={() => setSelectedId(agent.id)}
                    />
                  ))}
                </ul>
              </section>
            );
          })}
        </div>
        <AgentDetail agent={selected} />
      </div>
    </section>
  );
}
