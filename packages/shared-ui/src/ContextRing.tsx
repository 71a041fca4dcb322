import "./context-ring.css";

import { ringArcs, ringLabel, SEGMENT_OPACITY, type ContextUsage } from "./context-usage";

export interface ContextRingProps {
  usage: ContextUsage;
  /** Outer diameter in pixels. */
  size?: number;
  strokeWidth?: number;
  onClick?: () => void;
}

/** The arcs' colour for the gateway's state word; words without a style of their own are normal. */
function ringStroke(state: string): string {
  if (state === "warn") return "var(--ring-warn, #f59e0b)";
  if (state === "critical") return "var(--ring-critical, #ef4444)";
  return "var(--ring-primary, #14b8a6)";
}

/**
 * How full the model's context window is: a segmented ring (one arc per part of the window, in
 * the share of the budget it takes) and the percentage beside it. A button, for the host to open
 * the breakdown from.
 */
export function ContextRing({ usage, size = 24, strokeWidth = 3, onClick }: ContextRingProps) {
  const centre = size / 2;
  const radius = (size - strokeWidth) / 2;
  const circumference = 2 * Math.PI * radius;
  const critical = usage.state === "critical";
  return (
    <button
      type="button"
      className={critical ? "kv-context-ring kv-context-ring--critical" : "kv-context-ring"}
      data-state={usage.state}
      aria-label={ringLabel(usage)}
      onClick={onClick}
    >
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden="true">
        <circle
          className="kv-context-ring__track"
          cx={centre}
          cy={centre}
          r={radius}
          fill="none"
          stroke="currentColor"
          strokeOpacity={0.12}
          strokeWidth={strokeWidth}
        />
        {ringArcs(usage).map((arc) =>
          arc.lengthDegrees > 0 ? (
            <circle
              key={arc.segment}
              className="kv-context-ring__arc"
              data-segment={arc.segment}
              cx={centre}
              cy={centre}
              r={radius}
              fill="none"
              stroke={ringStroke(usage.state)}
              strokeOpacity={SEGMENT_OPACITY[arc.segment]}
              strokeWidth={strokeWidth}
              strokeDasharray={`${(arc.lengthDegrees / 360) * circumference} ${circumference}`}
              strokeDashoffset={-(arc.startDegrees / 360) * circumference}
              transform={`rotate(-90 ${centre} ${centre})`}
            />
          ) : null,
        )}
      </svg>
      <span className="kv-context-ring__label">{usage.percent}%</span>
    </button>
  );
}
