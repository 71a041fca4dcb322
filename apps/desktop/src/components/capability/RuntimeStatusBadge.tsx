import { useAgentState } from "../../hooks/use-agent-state";
import { runtimeStatus } from "../../lib/readiness";
import { useCapabilityStore } from "../../stores/capability-store";
import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { StatusRows, type StatusRow } from "./StatusRows";
import { ToneDot } from "./ToneDot";

/** Whether this desktop is online with the gateway and its runtime ready, in one headline. */
export function RuntimeStatusBadge() {
  const link = useAgentState().state.link;
  const lastError = useConnectionStore((s) => s.lastError);
  const hydrated = useCapabilityStore((s) => s.hydrated);
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const { gateway, runtime, headline } = runtimeStatus({ link, lastError, hydrated });
  const rows: StatusRow[] = [
    { label: "Gateway", value: gateway.text, tone: gateway.tone },
    { label: "Workspace runtime", value: runtime.text, tone: runtime.tone },
  ];
  if (runtimeSessionId !== null) rows.push({ label: "Session", value: runtimeSessionId });
  return (
    <section aria-label="Desktop status" className="rounded-lg border border-neutral-800 bg-surface-1 p-3">
      <div className="mb-2 flex items-center gap-2">
        <span className="text-xs font-semibold tracking-wide text-neutral-500 uppercase">Desktop</span>
        <ToneDot tone={headline.tone} />
        <span className="text-sm font-medium text-neutral-100">{headline.text}</span>
      </div>
      <StatusRows rows={rows} />
    </section>
  );
}
