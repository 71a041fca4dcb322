import { systemSnapshotFacts } from "../../lib/readiness";
import { useConnectionStore } from "../../stores/connection-store";
import { useSessionStore } from "../../stores/session-store";
import { StatusRows } from "./StatusRows";

/** The link, the runtime, the conversation and the target session as they stand, and the last error. */
export function SystemSnapshot() {
  const status = useConnectionStore((s) => s.status);
  const runtimeState = useConnectionStore((s) => s.runtimeState);
  const lastError = useConnectionStore((s) => s.lastError);
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const conversationId = useSessionStore((s) => s.conversationId);
  const facts = systemSnapshotFacts({ status, runtimeState, lastError, runtimeSessionId, conversationId });
  return (
    <section aria-label="System snapshot" className="rounded-lg border border-neutral-800 bg-surface-1 p-3">
      <StatusRows
        rows={[
          { label: "Gateway", value: facts.gateway.text, tone: facts.gateway.tone },
          { label: "Workspace runtime", value: facts.runtime.text, tone: facts.runtime.tone },
          { label: "Conversation", value: facts.conversation },
          { label: "Target session", value: facts.targetSession },
        ]}
      />
      {lastError !== null && (
        <div role="alert" className="mt-3 rounded-md border border-red-500/40 bg-red-500/10 p-2 text-xs text-red-200">
          {lastError}
        </div>
      )}
    </section>
  );
}
