import { useShallow } from "zustand/react/shallow";

import {
  CATEGORIES,
  FILTER_TARGETS,
  TARGET_LABELS,
  TIER_FILTER_LABELS,
  TRUST_TIERS,
} from "../../lib/library/library-view";
import type { InstallTarget } from "../../lib/skill-library-types";
import { useLibraryStore } from "../../stores/library-store";

const HEADING = "mb-1.5 text-xs font-semibold uppercase tracking-wide text-neutral-500";

/** The library's filters; every control writes the store at once. */
export function FilterRail({ detected }: { detected: ReadonlySet<InstallTarget> }) {
  const { filters, setTrustTierFilter, toggleTargetFilter, setCategoryFilter, setIncludeCommunity } = useLibraryStore(
    useShallow((s) => ({
      filters: s.filters,
      setTrustTierFilter: s.setTrustTierFilter,
      toggleTargetFilter: s.toggleTargetFilter,
      setCategoryFilter: s.setCategoryFilter,
      setIncludeCommunity: s.setIncludeCommunity,
    })),
  );
  return (
    <aside aria-label="Filters" className="flex w-52 shrink-0 flex-col gap-5 text-sm text-neutral-300">
      <fieldset>
        <legend className={HEADING}>Trust tier</legend>
        {[undefined, ...TRUST_TIERS].map((tier) => (
          <label key={tier ?? "all"} className="flex items-center gap-2 py-0.5">
            <input
              type="radio"
              name="library-trust-tier"
              checked={filters.trustTier === tier}
              onChange={() => setTrustTierFilter(tier)}
            />
            {tier === undefined ? "All" : TIER_FILTER_LABELS[tier]}
          </label>
        ))}
      </fieldset>
      <fieldset>
        <legend className={HEADING}>Compatible with</legend>
        {FILTER_TARGETS.map((target) => (
          <label key={target} className="flex items-center gap-2 py-0.5">
            <input
              type="checkbox"
              checked={filters.targets.includes(target)}
              onChange={() => toggleTargetFilter(target)}
            />
            {TARGET_LABELS[target]}
            {detected.has(target) && (
              <span title="Detected on this Mac" className="ml-auto text-[11px] text-emerald-400">
                Detected
              </span>
            )}
          </label>
        ))}
      </fieldset>
      <div>
        <div className={HEADING}>Category</div>
        <div className="flex flex-wrap gap-1.5">
          {CATEGORIES.map((category) => {
            const active = filters.category === category;
            return (
              <button
                key={category}
                type="button"
                aria-pressed={active}
                onClick={() => setCategoryFilter(active ? undefined : category)}
                className={`rounded-full border px-2 py-0.5 text-xs ${active ? "border-brand-500 bg-brand-500/20 text-brand-200" : "border-neutral-700 text-neutral-400"}`}
              >
                {category}
              </button>
            );
          })}
        </div>
      </div>
      <label className="flex items-center gap-2">
        <input
          type="checkbox"
          checked={filters.includeCommunity}
          onChange={(event) => setIncludeCommunity(event.target.checked)}
        />
        Show community
      </label>
    </aside>
  );
}
