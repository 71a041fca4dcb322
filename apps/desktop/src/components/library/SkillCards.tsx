import type { KeyboardEvent } from "react";

import { formatDateSafe } from "../../lib/format-date";
import {
  localTargetLabel,
  originCardLabel,
  recommendationBodies,
  scriptsBadge,
  suggestedActionText,
  TARGET_LABELS,
  TIER_BADGES,
} from "../../lib/library/library-view";
import type {
  CapabilityRecommendation,
  InstallTarget,
  SkillManifest,
  TrustTier,
  UserSkill,
} from "../../lib/skill-library-types";

export function TrustBadge({ tier }: { tier: TrustTier }) {
  const badge = TIER_BADGES[tier];
  return (
    <span
      title={badge.description}
      aria-label={`${badge.label} skill: ${badge.description}`}
      className="rounded-full border border-neutral-700 px-2 py-0.5 text-[11px] text-neutral-300"
    >
      {badge.label}
    </span>
  );
}

export function TargetChip({ target, highlighted }: { target: InstallTarget; highlighted: boolean }) {
  return (
    <span
      className={`rounded px-1.5 py-0.5 text-[11px] ${highlighted ? "bg-brand-500/20 text-brand-200" : "bg-surface-3 text-neutral-400"}`}
    >
      {TARGET_LABELS[target]}
    </span>
  );
}

const CARD = "rounded-lg border border-neutral-800 bg-surface-2 p-3 text-sm text-neutral-200";

/** A catalogue entry; the card opens the detail drawer, its button requests an install. */
export function SkillCard({
  entry,
  installed,
  detected,
  onOpen,
  onInstall,
}: {
  entry: SkillManifest;
  installed: boolean;
  detected: ReadonlySet<InstallTarget>;
  onOpen: () => void;
  onInstall: () => void;
}) {
  const scripts = scriptsBadge(entry);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.target !== event.currentTarget) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      onOpen();
    }
  };
  return (
    <div
      role="button"
      tabIndex={0}
      aria-label={`Open ${entry.name} details`}
      onClick={onOpen}
      onKeyDown={onKeyDown}
      className={`${CARD} flex cursor-pointer flex-col gap-2 hover:border-neutral-600`}
    >
      <div className="flex items-center gap-2">
        <span className="font-medium text-neutral-100">{entry.name}</span>
        <TrustBadge tier={entry.trustTier} />
      </div>
      <p className="line-clamp-2 text-neutral-400">{entry.description}</p>
      <div className="flex flex-wrap items-center gap-1">
        {entry.targets.map((target) => (
          <TargetChip key={target} target={target} highlighted={detected.has(target)} />
        ))}
        {scripts !== null && (
          <span
            title={scripts.tooltip}
            className={`rounded px-1.5 py-0.5 text-[11px] ${entry.trustTier === "COMMUNITY" ? "bg-amber-500/20 text-amber-200" : "bg-surface-3 text-neutral-400"}`}
          >
            {scripts.text}
          </span>
        )}
      </div>
      <div className="flex items-center gap-2">
        <span className="flex-1 truncate text-xs text-neutral-500">
          {originCardLabel(entry.source.origin)} · {entry.source.repo}
        </span>
        <button
          type="button"
          disabled={installed}
          onClick={(event) => {
            event.stopPropagation();
            onInstall();
          }}
          onKeyDown={(event) => event.stopPropagation()}
          className="rounded-md bg-brand-500 px-2.5 py-1 text-xs font-medium text-black hover:bg-brand-400 disabled:bg-surface-3 disabled:text-neutral-400"
        >
          {installed ? "✓ Installed" : "Install"}
        </button>
      </div>
    </div>
  );
}

/** A skill the user wrote on this device. */
export function LocalSkillCard({ skill, onRemove }: { skill: UserSkill; onRemove: () => void }) {
  return (
    <div className={`${CARD} flex flex-col gap-2`}>
      <div className="flex items-center gap-2">
        <span className="font-medium text-neutral-100">{skill.localName ?? "unnamed"}</span>
        <span className="rounded-full border border-neutral-700 px-2 py-0.5 text-[11px] text-neutral-300">Local</span>
      </div>
      <p className="text-xs text-neutral-400">
        Stored locally on this machine. Installed to selected agent skill folders and not injected into Kestrovale cloud
        prompts.
      </p>
      <div className="flex flex-wrap gap-1">
        {skill.installedTargets.map((target) => (
          <span key={target} className="rounded bg-surface-3 px-1.5 py-0.5 text-[11px] text-neutral-300">
            {localTargetLabel(target)}
          </span>
        ))}
      </div>
      <div className="flex items-center gap-2">
        <span className="flex-1 text-xs text-neutral-500">Installed {formatDateSafe(skill.installedAt)}</span>
        <button
          type="button"
          onClick={onRemove}
          className="rounded-md border border-neutral-700 px-2.5 py-1 text-xs text-neutral-200 hover:bg-surface-3"
        >
          Remove
        </button>
      </div>
    </div>
  );
}

/** The suggestions for the current context, in one scrolling row. */
export function RecommendationStrip({
  recommendations,
  onInstall,
  onOpen,
}: {
  recommendations: CapabilityRecommendation[];
  onInstall: (entryId: string) => void;
  onOpen: (entryId: string) => void;
}) {
  const bodies = recommendationBodies(recommendations);
  return (
    <div className="flex gap-2 overflow-x-auto pb-1">
      {recommendations.map((rec, index) => (
        <button
          key={rec.skill.id}
          type="button"
          disabled={rec.suggestedAction === "unavailable"}
          onClick={() => (rec.suggestedAction === "install" ? onInstall(rec.skill.id) : onOpen(rec.skill.id))}
          className={`${CARD} flex w-64 shrink-0 flex-col gap-1 text-left hover:border-neutral-600 disabled:opacity-50`}
        >
          <span className="font-medium text-neutral-100">{rec.skill.name}</span>
          <span className="text-[11px] tracking-wide text-brand-300">{suggestedActionText(rec.suggestedAction)}</span>
          {bodies[index] !== "" && <span className="line-clamp-2 text-xs text-neutral-400">{bodies[index]}</span>}
          {rec.blockedReasons[0] !== undefined && (
            <span className="text-xs text-amber-300">{rec.blockedReasons[0]}</span>
          )}
        </button>
      ))}
    </div>
  );
}
