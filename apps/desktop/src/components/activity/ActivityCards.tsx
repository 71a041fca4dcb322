import type { MessageDescriptor } from "@lingui/core";
import { msg } from "@lingui/core/macro";
import { useLingui } from "@lingui/react/macro";
import type { ReactNode } from "react";

import { parseToolArgsPreview, prettyToolPayload } from "../../lib/tool-display";
import type { ActivityEntity, ActivityItemStatus, PlanActivity, ToolActivity } from "../../stores/activity-store";
import { toolDisplayOf } from "./activity-summary";

type Tone = "neutral" | "active" | "success" | "danger" | "waiting" | "cancelled";

const TONE_CLASS: Record<Tone, string> = {
  neutral: "border-neutral-800",
  active: "border-sky-800",
  success: "border-green-800",
  danger: "border-red-800",
  waiting: "border-amber-800",
  cancelled: "border-neutral-800 opacity-70",
};

interface CardProps {
  badge: string;
  title: string;
  status?: { label: string; tone: Tone };
  tone: Tone;
  detail?: string;
  error?: string;
  children?: ReactNode;
}

/** The one visual primitive of the run details: badge, title, status chip, detail, content, error. */
function ActivityCard({ badge, title, status, tone, detail, error, children }: CardProps) {
  return (
    <article className={`rounded border bg-neutral-950 px-2 py-1.5 text-xs ${TONE_CLASS[tone]}`}>
      <div className="flex items-center gap-2">
        <span className="rounded bg-neutral-800 px-1 text-[10px] uppercase">{badge}</span>
        <span className={`flex-1 truncate text-neutral-100 ${tone === "cancelled" ? "line-through" : ""}`}>
          {title}
        </span>
        {status !== undefined && <span className="text-[11px] text-neutral-400">{status.label}</span>}
      </div>
      {detail !== undefined && detail !== "" && <p className="mt-0.5 text-neutral-400">{detail}</p>}
      {children}
      {error !== undefined && <p className="mt-0.5 text-red-300">{error}</p>}
    </article>
  );
}

const PLAN_STATUS: Record<PlanActivity["plan"]["status"], [MessageDescriptor, Tone]> = {
  draft: [msg`Draft`, "neutral"],
  accepted: [msg`Accepted`, "neutral"],
  rejected: [msg`Rejected`, "cancelled"],
  cancelled: [msg`Cancelled`, "cancelled"],
  in_progress: [msg`Running`, "active"],
  completed: [msg`Completed`, "success"],
  failed: [msg`Failed`, "danger"],
};
const STEP_TONE: Record<string, Tone> = {
  waiting_approval: "waiting",
  running: "active",
  completed: "success",
  failed: "danger",
  rejected: "cancelled",
};
const TOOL_TONE: Record<ToolActivity["status"], Tone> = { running: "active", completed: "success", failed: "danger" };
const GLYPH: Record<ActivityItemStatus, string> = {
  pending: "·",
  in_progress: "…",
  completed: "✓",
  failed: "✕",
  cancelled: "–",
};

function rawOf(entity: ToolActivity, raw: string | undefined): string | undefined {
  if (raw !== undefined) return raw;
  if (entity.argsPreview === undefined) return undefined;
  const parsed = parseToolArgsPreview(entity.argsPreview);
  return parsed === undefined ? entity.argsPreview : prettyToolPayload(parsed, 900);
}

export function EntityCard({ entity }: { entity: ActivityEntity }) {
  const { t, i18n } = useLingui();
  switch (entity.kind) {
    case "plan": {
      const [label, tone] = PLAN_STATUS[entity.plan.status];
      return (
        <ActivityCard
          badge={t`Plan`}
          title={entity.plan.title ?? entity.plan.id}
          status={{ label: i18n._(label), tone }}
          tone={tone}
          error={entity.plan.errorMessage}
        >
          <ol className="mt-1">
            {entity.plan.steps.map((step, index) => (
              <li key={step.id} className="text-neutral-300">
                {index + 1}. {step.description || step.id}{" "}
                <span className="text-neutral-500">{step.status.replace("_", " ")}</span>
              </li>
            ))}
          </ol>
        </ActivityCard>
      );
    }
    case "cascade-step": {
      const tone = STEP_TONE[entity.status] ?? "neutral";
      return (
        <ActivityCard
          badge={t`Cascade`}
          title={entity.stepName}
          status={{ label: entity.status.replace("_", " "), tone }}
          tone={tone}
          detail={entity.tool}
          error={entity.errorMessage}
        />
      );
    }
    case "cascade-flow": {
      const tone: Tone =
        entity.status === "completed" ? "success" : entity.status === "failed" ? "danger" : "cancelled";
      return (
        <ActivityCard
          badge={t`Cascade flow`}
          title={entity.flowId}
          status={{ label: entity.status, tone }}
          tone={tone}
        />
      );
    }
    case "tool": {
      const display = toolDisplayOf(entity);
      const tone = TOOL_TONE[entity.status];
      const raw = entity.status !== "completed" ? rawOf(entity, display.rawValue) : undefined;
      return (
        <ActivityCard
          badge={t`Tool`}
          title={display.title}
          status={{ label: entity.status, tone }}
          tone={tone}
          detail={display.detail}
          error={entity.errorMessage}
        >
          {raw !== undefined && (
            <details className="mt-1">
              <summary className="cursor-pointer text-neutral-500">{t`Raw`}</summary>
              <pre className="whitespace-pre-wrap text-neutral-400">{raw}</pre>
            </details>
          )}
        </ActivityCard>
      );
    }
    case "activity-update": {
      const tone: Tone = entity.items.some((i) => i.status === "failed")
        ? "danger"
        : entity.items.some((i) => i.status === "in_progress")
          ? "active"
          : entity.items.length > 0 && entity.items.every((i) => i.status === "completed")
            ? "success"
            : "neutral";
      return (
        <ActivityCard badge={t`Activity`} title={entity.title ?? entity.requestId} tone={tone}>
          <ul className="mt-1">
            {entity.items.map((item) => (
              <li key={item.id} className="text-neutral-300">
                {GLYPH[item.status]} {item.label}
              </li>
            ))}
          </ul>
        </ActivityCard>
      );
    }
  }
}
