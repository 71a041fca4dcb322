import { useState, type ReactNode } from "react";

import { persistZaduviruvPreference, saveAmountPreference, type AmountField } from "../../lib/zaduviruv-preferences";
import { useZaduviruvStore, type ZaduviruvPreferences } from "../../stores/zaduviruv-store";

const SAVE_FAILED = "Could not save preference. Will retry on next change.";

/** Cents from a dollar entry; undefined when it is not a finite number of at least 0. */
function centsOf(text: string): number | undefined {
  if (text.trim() === "") return undefined;
  const dollars = Number(text);
  return Number.isFinite(dollars) && dollars >= 0 ? Math.round(dollars * 100) : undefined;
}

const dollarsText = (cents: number | null) => (cents === null ? "" : (cents / 100).toFixed(2));

/**
 * A dollar field that keeps what the user types while it has focus and shows the stored value
 * with two decimals otherwise. `blankIs` is the value of an empty entry (undefined: ignored).
 * Each new `revision` drops what was typed, so that the field shows the stored value again.
 */
function DollarField({
  label,
  hint,
  cents,
  blankIs,
  revision,
  onCents,
}: {
  label: string;
  hint?: string;
  cents: number | null;
  blankIs?: null;
  revision: number;
  onCents: (cents: number | null) => void;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const [shownRevision, setShownRevision] = useState(revision);
  if (shownRevision !== revision) {
    setShownRevision(revision);
    setDraft(null);
  }
  const change = (text: string) => {
    setDraft(text);
    if (text.trim() === "" && blankIs === null) return onCents(null);
    const next = centsOf(text);
    if (next !== undefined) onCents(next);
  };
  return (
    <label className="block">
      <span className="block text-sm text-neutral-200">{label}</span>
      {hint !== undefined && <span className="block text-xs text-neutral-500">{hint}</span>}
      <input
        type="number"
        step="0.01"
        min={blankIs === null ? 0 : 0.01}
        value={draft ?? dollarsText(cents)}
        onChange={(event) => change(event.target.value)}
        onBlur={() => setDraft(null)}
        className="mt-1 w-32 rounded-md border border-neutral-800 bg-surface-1 px-2 py-1 text-sm text-neutral-100"
      />
    </label>
  );
}

function Check({
  label,
  hint,
  checked,
  onChange,
}: {
  label: string;
  hint?: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label className="flex items-start gap-2">
      <input
        type="checkbox"
        checked={checked}
        onChange={(event) => onChange(event.target.checked)}
        className="mt-0.5"
      />
      <span>
        <span className="block text-sm text-neutral-200">{label}</span>
        {hint !== undefined && <span className="block text-xs text-neutral-500">{hint}</span>}
      </span>
    </label>
  );
}

function Radios<T extends string>({
  name,
  label,
  value,
  options,
  onChange,
}: {
  name: string;
  label: ReactNode;
  value: T;
  options: readonly (readonly [T, string])[];
  onChange: (value: T) => void;
}) {
  return (
    <fieldset>
      <legend className="text-sm text-neutral-200">{label}</legend>
      <div role="radiogroup" aria-label={name} className="mt-1 flex flex-wrap gap-3">
        {options.map(([option, text]) => (
          <label key={option} className="flex items-center gap-1.5 text-sm text-neutral-300">
            <input type="radio" checked={value === option} onChange={() => onChange(option)} />
            {text}
          </label>
        ))}
      </div>
    </fieldset>
  );
}

const NO_REVISIONS: Record<AmountField, number> = { costThresholdCents: 0, sessionCapCents: 0, dailyCapCents: 0 };

/**
 * The cost controls' preferences. A switch is written to the gateway at once; an amount, which
 * changes with every keystroke, one save at a time, the latest value following the one on its way.
 */
export function ZaduviruvSettingsPanel() {
  const prefs = useZaduviruvStore();
  const [saveError, setSaveError] = useState<string | null>(null);
  // Raised for a field whose save failed: it drops the typed text and shows what the gateway holds.
  const [revisions, setRevisions] = useState(NO_REVISIONS);

  const reportFailure = (error: unknown) => {
    console.error("zaduviruv pref persist failed", error);
    setSaveError(SAVE_FAILED);
  };

  const update = <K extends keyof ZaduviruvPreferences>(field: K, value: ZaduviruvPreferences[K]) => {
    useZaduviruvStore.getState().setPreferences({ [field]: value } as Partial<ZaduviruvPreferences>);
    setSaveError(null);
    persistZaduviruvPreference(field, value).catch(reportFailure);
  };

  const updateAmount = (field: AmountField, value: number | null) => {
    const before = useZaduviruvStore.getState()[field];
    useZaduviruvStore.getState().setPreferences({ [field]: value });
    setSaveError(null);
    saveAmountPreference(field, value, before, (error) => {
      reportFailure(error);
      setRevisions((current) => ({ ...current, [field]: current[field] + 1 }));
    });
  };

  return (
    <div className="space-y-5">
      <Check
        label="Enable Cost Zaduviruv"
        hint="Show a pre-turn cost estimate and model suggestion before each AI response."
        checked={prefs.enabled}
        onChange={(on) => update("enabled", on)}
      />
      <Radios
        name="Cost Zaduviruv display mode"
        label="Display mode"
        value={prefs.mode}
        options={[
          ["pilot", "Pilot"],
          ["pro", "Pro"],
        ]}
        onChange={(mode) => update("mode", mode)}
      />
      <Check
        label="Background estimation"
        hint="Pre-compute estimates while you type so results appear instantly on send."
        checked={prefs.backgroundEstimation}
        onChange={(on) => update("backgroundEstimation", on)}
      />
      <DollarField
        label="Cost alert threshold (USD)"
        hint="Show a warning when the estimated cost for a single turn exceeds this amount."
        cents={prefs.costThresholdCents}
        revision={revisions.costThresholdCents}
        onCents={(cents) => cents !== null && updateAmount("costThresholdCents", cents)}
      />
      <Check
        label="Auto-detect mode"
        hint="Let Kestrovale pick Pilot or Pro based on your recent approval rate."
        checked={prefs.autoDetectEnabled}
        onChange={(on) => update("autoDetectEnabled", on)}
      />
      <div className="space-y-3">
        <div className="text-sm font-medium text-neutral-200">Spend caps</div>
        <div className="flex flex-wrap gap-4">
          <DollarField
            label="Session cap (USD, blank = uncapped)"
            cents={prefs.sessionCapCents}
            blankIs={null}
            revision={revisions.sessionCapCents}
            onCents={(cents) => updateAmount("sessionCapCents", cents)}
          />
          <DollarField
            label="Daily cap (USD, blank = uncapped)"
            cents={prefs.dailyCapCents}
            blankIs={null}
            revision={revisions.dailyCapCents}
            onCents={(cents) => updateAmount("dailyCapCents", cents)}
          />
        </div>
        <Radios
          name="Behavior when cap is exceeded"
          label="Behavior when cap is exceeded"
          value={prefs.hardCapBehavior}
          options={[
            ["warn", "Warn over cap"],
            ["block", "Block over cap"],
          ]}
          onChange={(behavior) => update("hardCapBehavior", behavior)}
        />
      </div>
      <div className="space-y-3 border-t border-neutral-800 pt-4">
        <div className="text-sm font-medium text-neutral-200">Guardian Auditor</div>
        <Radios
          name="Guardian mode"
          label="Guardian mode"
          value={prefs.guardianMode}
          options={[
            ["off", "Off"],
            ["rules-only", "Rules only"],
            ["rules+ai", "Rules + AI"],
          ]}
          onChange={(mode) => update("guardianMode", mode)}
        />
        <Check
          label="Auto-deny high-risk tool calls"
          checked={prefs.guardianBlockHighRisk}
          onChange={(on) => update("guardianBlockHighRisk", on)}
        />
      </div>
      {saveError !== null && (
        <p role="alert" className="text-xs text-amber-300">
          {saveError}
        </p>
      )}
    </div>
  );
}
