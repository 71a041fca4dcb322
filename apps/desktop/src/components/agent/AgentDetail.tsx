import { executionModeLabel, progressPercent, sourceLabel, statusText } from "../../lib/agent-panel";
import type { AgentEntry } from "../../stores/agent-store";

function Fact({ label, value }: { label: string; value: string }) {
  return (
    <div>
      <dt className="text-neutral-500">{label}</dt>
      <dd>{value === "" ? "None" : value}</dd>
    </div>
  );
}

function Block({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <div className="mt-2">
      <h4 className="text-xs font-medium text-neutral-300">{title}</h4>
      {children}
    </div>
  );
}

/** The selected agent's facts, blocker, review bundle, timeline, artifacts and latest logs. */
export function AgentDetail({ agent }: { agent: AgentEntry | null }) {
  if (agent === null) {
    return (
      <aside aria-label="Agent detail" className="rounded-md border border-neutral-800 p-3 text-sm">
        <div className="text-xs text-neutral-500">Work detail</div>
        <p className="text-neutral-400">No work unit selected.</p>
      </aside>
    );
  }
  const bundle = agent.reviewBundle;
  const timeline = agent.timeline ?? [];
  const artifacts = agent.artifacts ?? [];
  const logs = agent.logs ?? [];
  return (
    <aside aria-label="Agent detail" className="rounded-md border border-neutral-800 p-3 text-sm">
      <div className="text-xs text-neutral-500">Work detail</div>
      <h3 className="font-medium">Selected: {agent.title}</h3>
      <div className="text-xs text-neutral-400">{statusText(agent.status)}</div>
      <dl className="mt-2 grid grid-cols-2 gap-2 text-xs">
        <Fact label="Progress" value={progressPercent(agent.progress)} />
        <Fact label="Source" value={sourceLabel(agent)} />
        <Fact label="Mode" value={executionModeLabel(agent.executionMode) ?? "Not set"} />
        <Fact label="Owner" value={agent.ownerSurface ?? "Gateway"} />
        <Fact label="Runtime" value={agent.runtime ?? agent.targetSession ?? "Not selected"} />
        <Fact label="Branch" value={agent.branchName ?? "None"} />
      </dl>
      {agent.pendingApproval && (
        <Block title="Blocker">
          <p className="text-xs text-amber-400">{agent.pendingApproval.summary}</p>
        </Block>
      )}
      {bundle && (
        <Block title="Review bundle">
          <dl className="grid grid-cols-3 gap-2 text-xs">
            <Fact label="Files" value={String(bundle.changedFiles.length)} />
            <Fact label="Diffs" value={String(bundle.diffArtifactIds.length)} />
            <Fact label="Tests" value={String(bundle.testResultArtifactIds.length)} />
          </dl>
          <ul className="text-xs">
            {bundle.riskFlags.slice(0, 3).map((flag) => (
              <li key={flag.id}>{`${flag.level.toUpperCase()} · ${flag.label}`}</li>
            ))}
          </ul>
        </Block>
      )}
      <Block title="Timeline">
        {timeline.length === 0 ? (
          <p className="text-xs text-neutral-500">Timeline will appear after the work unit emits events.</p>
        ) : (
          <ul className="text-xs">
            {timeline.slice(-8).map((entry) => (
              <li key={entry.id}>
                <span>{entry.title}</span>
                {entry.status && <span className="text-neutral-500"> {entry.status}</span>}
                {entry.summary && <p className="text-neutral-500">{entry.summary}</p>}
              </li>
            ))}
          </ul>
        )}
      </Block>
      <Block title="Artifacts">
        {artifacts.length === 0 ? (
          <p className="text-xs text-neutral-500">No artifacts yet.</p>
        ) : (
          <ul className="text-xs">
            {artifacts.slice(0, 5).map((artifact) => (
              <li key={artifact.id} title={artifact.uri ?? artifact.name}>
                {artifact.name}
              </li>
            ))}
          </ul>
        )}
      </Block>
      <Block title="Latest logs">
        {logs.length === 0 ? (
          <p className="text-xs text-neutral-500">No logs loaded.</p>
        ) : (
          <ul className="font-mono text-xs">
            {logs.slice(-5).map((log) => (
              <li key={log.id}>{log.level ? `[${log.level}] ${log.message}` : log.message}</li>
            ))}
          </ul>
        )}
      </Block>
    </aside>
  );
}
