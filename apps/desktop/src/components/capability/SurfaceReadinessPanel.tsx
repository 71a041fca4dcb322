import { useMemo } from "react";

import { useReadinessCounters } from "../../hooks/use-readiness-counters";
import { readinessGroups, routingDiagnostics } from "../../lib/readiness";
import { workspaceIdOf } from "../../lib/workspace-identity";
import { useCapabilityStore } from "../../stores/capability-store";
import { useSessionStore } from "../../stores/session-store";
import { CapabilityPills } from "./CapabilityPills";
import { StatusRows } from "./StatusRows";
import { ToneDot } from "./ToneDot";

function Routing() {
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const conversationId = useSessionStore((s) => s.conversationId);
  const workspaceId = useSessionStore((s) => workspaceIdOf(s.workspace));
  const rows = routingDiagnostics({ runtimeSessionId, conversationId, workspaceId });
  return (
    <div role="group" aria-label="Routing diagnostics" className="space-y-1.5">
      <h4 className="text-xs font-medium text-neutral-400">Routing diagnostics</h4>
      <StatusRows rows={rows.map(({ label, text, tone }) => ({ label, value: text, tone }))} />
    </div>
  );
}

function Counters() {
  const counters = useReadinessCounters();
  return (
    <ul aria-label="Counters" className="grid grid-cols-3 gap-2">
      {counters.map(({ label, value, tone }) => (
        <li
          key={label}
          aria-label={label}
          className="flex items-center gap-2 rounded-md border border-neutral-800 bg-surface-2 px-2 py-1.5"
        >
          <ToneDot tone={tone} />
          <span className="flex-1 text-xs text-neutral-400">{label}</span>
          <span className="text-sm text-neutral-100 tabular-nums">{value}</span>
        </li>
      ))}
    </ul>
  );
}

/**
 * The operations view's readiness panel: the desktop's capabilities by group, its runtime
 * capabilities, where the next message is routed and what is pending or running.
 */
export function SurfaceReadinessPanel() {
  const hydrated = useCapabilityStore((s) => s.hydrated);
  const features = useCapabilityStore((s) => s.features);
  const groups = useMemo(() => readinessGroups(features), [features]);
  if (!hydrated) return <p className="text-sm text-neutral-500">Waiting for capability handshake…</p>;
  return (
    <div className="space-y-4">
      <CapabilityPills title="Active" pills={groups.active} tone="ready" empty="No active capabilities." />
      <CapabilityPills title="On plan · not on Desktop" pills={groups.onPlan} tone="idle" empty="None" />
      <CapabilityPills title="Deferred" pills={groups.deferred} tone="error" struck empty="None" />
      <div role="group" aria-label="Runtime (workspace_*)" className="space-y-1.5">
        <h4 className="text-xs font-medium text-neutral-400">Runtime (workspace_*)</h4>
        <ul className="flex flex-wrap gap-1.5">
          {groups.runtime.map((label) => (
            <li
              key={label}
              className="rounded-full border border-emerald-500/40 bg-emerald-500/10 px-2 py-0.5 text-xs text-emerald-300"
            >
              {label}
            </li>
          ))}
        </ul>
      </div>
      <Routing />
      <Counters />
    </div>
  );
}
