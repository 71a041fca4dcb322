import { useMemo } from "react";

import { capabilityBuckets, toolSupportSummary } from "../../lib/readiness";
import { useCapabilityStore } from "../../stores/capability-store";
import { CapabilityPills } from "./CapabilityPills";

const TOOL_SENTENCE = [
  "Desktop agent mode currently exposes local file edits, search, directory helpers, terminal",
  "execution, git, preview, browser automation, and MCP runtime operations from the shared",
  "tool matrix.",
].join(" ");

function ToolSupportBox() {
  const { count, reasons } = useMemo(() => toolSupportSummary(), []);
  return (
    <div className="rounded-md border border-neutral-800 bg-surface-2 p-3 text-xs">
      <h4 className="font-medium text-neutral-300">Agent tool support</h4>
      <p className="mt-1 text-neutral-200">{`${count} local tools wired`}</p>
      <p className="mt-1 text-neutral-500">{TOOL_SENTENCE}</p>
      {reasons.length > 0 && (
        <ul className="mt-2 list-disc pl-4 text-amber-300">
          {reasons.map((reason) => (
            <li key={reason}>{reason}</li>
          ))}
        </ul>
      )}
    </div>
  );
}

function Body() {
  const features = useCapabilityStore((s) => s.features);
  const { active, onPlan, offDesktop } = useMemo(() => capabilityBuckets(features), [features]);
  if (active.length + onPlan.length + offDesktop.length === 0) {
    return <p className="text-sm text-neutral-500">No capabilities reported by gateway.</p>;
  }
  return (
    <div className="space-y-3">
      <p className="text-xs text-neutral-400">{`${active.length} active · ${onPlan.length + offDesktop.length} inactive`}</p>
      <CapabilityPills
        title="Active on Desktop"
        pills={active}
        tone="ready"
        tooltip="Active on this Desktop session"
        empty="No capabilities active yet."
      />
      {onPlan.length > 0 && (
        <CapabilityPills
          title="On your plan · not on Desktop"
          pills={onPlan}
          tone="idle"
          tooltip="Allowed by your plan but not negotiated for Desktop"
        />
      )}
      {offDesktop.length > 0 && (
        <CapabilityPills
          title="Unsupported on Desktop"
          pills={offDesktop}
          tone="error"
          tooltip="Not available on Desktop"
          struck
        />
      )}
    </div>
  );
}

/** The capabilities the gateway reported for this client's role, by where they stand on the desktop. */
export function CapabilitySummary() {
  const hydrated = useCapabilityStore((s) => s.hydrated);
  return (
    <section aria-label="Capabilities" className="space-y-3 rounded-lg border border-neutral-800 bg-surface-1 p-3">
      <h3 className="text-sm font-medium text-neutral-100">Capabilities</h3>
      {hydrated ? <Body /> : <p className="text-sm text-neutral-500">Waiting for capability handshake…</p>}
      <ToolSupportBox />
    </section>
  );
}
