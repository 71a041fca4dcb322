import { useMemo } from "react";

import type { Tone } from "../../lib/readiness";
import type { ActivityEntity } from "../../stores/activity-store";
import { useActivityStore } from "../../stores/activity-store";
import { useSessionStore } from "../../stores/session-store";
import { ToneDot } from "../capability/ToneDot";
import { Panel } from "../operations/CockpitParts";
import { toolDisplayOf } from "./activity-summary";

const RECENT_LIMIT = 8;

function row(entity: ActivityEntity): { label: string; detail: string; dot: Tone } {
  switch (entity.kind) {
    case "plan": {
      const { plan } = entity;
      const dot: Tone =
        plan.status === "failed"
          ? "error"
          : plan.status === "completed"
            ? "ready"
            : plan.status === "in_progress"
              ? "wait"
              : "idle";
      const label = plan.title !== undefined ? `Plan · ${plan.title}` : `Plan ${plan.id}`;
      return { label, detail: `${plan.steps.length} steps · ${plan.status}`, dot };
    }
    case "cascade-step": {
      const dot: Tone =
        entity.status === "failed" || entity.status === "rejected"
          ? "error"
          : entity.status === "completed"
            ? "ready"
            : "wait";
      return {
        label: `Cascade step · ${entity.stepName}`,
        detail: entity.errorMessage ?? entity.tool ?? entity.status,
        dot,
      };
    }
    case "cascade-flow":
      return {
        label: `Cascade flow · ${entity.flowId}`,
        detail: entity.status,
        dot: entity.status === "completed" ? "ready" : "error",
      };
    case "tool": {
      const display = toolDisplayOf(entity);
      const dot: Tone = entity.status === "failed" ? "error" : entity.status === "running" ? "wait" : "ready";
      return { label: display.title, detail: entity.errorMessage ?? display.detail ?? entity.status, dot };
    }
    case "activity-update": {
      const n = entity.items.length;
      return {
        label: `Activity · ${entity.title ?? entity.requestId}`,
        detail: `${n} ${n === 1 ? "item" : "items"}`,
        dot: "idle",
      };
    }
  }
}

function timeOf(ts: number): string {
  try {
    return new Date(ts).toLocaleTimeString();
  } catch {
    return "";
  }
}

/** The newest activity entities of the current conversation, for the operations view. */
export function RecentActivity() {
  const conversationId = useSessionStore((s) => s.conversationId);
  const items = useActivityStore((s) => s.items);
  const rows = useMemo(
    () =>
      items
        .filter((item) => item.conversationId === conversationId)
        .sort((a, b) => b.ts - a.ts)
        .slice(0, RECENT_LIMIT),
    [items, conversationId],
  );
  return (
    <Panel title="Recent activity" meta={`${rows.length} entries`}>
      {rows.length === 0 ? (
        <div className="text-xs">
          <p className="text-neutral-300">No recent activity</p>
          <p className="text-neutral-500">
            Plan steps, cascade flows, and tool calls for this conversation will surface here.
          </p>
        </div>
      ) : (
        <ul className="flex flex-col gap-1 text-xs">
          {rows.map((entity) => {
            const { label, detail, dot } = row(entity);
            return (
              <li key={entity.id} className="flex items-start gap-2">
                <span className="mt-1 flex">
                  <ToneDot tone={dot} />
                </span>
                <div className="min-w-0 flex-1">
                  <div className="flex gap-2">
                    <span className="flex-1 truncate text-neutral-200">{label}</span>
                    <span className="text-neutral-500">{timeOf(entity.ts)}</span>
                  </div>
                  <p className="truncate text-neutral-500">{detail}</p>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </Panel>
  );
}
