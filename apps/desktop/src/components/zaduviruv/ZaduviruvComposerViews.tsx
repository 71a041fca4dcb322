import { useProviderStore } from "../../stores/provider-store";
import { useZaduviruvStore, type GuardianVerdict, type PreflightEstimate } from "../../stores/zaduviruv-store";
import { ZaduviruvBanner } from "./ZaduviruvBanner";
import { ZaduviruvHardCapBanner } from "./ZaduviruvHardCapBanner";

const VERDICT_LOOK = {
  high: { symbol: "●", tone: "border-red-500/40 bg-red-500/10 text-red-300" },
  medium: { symbol: "◐", tone: "border-amber-500/40 bg-amber-500/10 text-amber-300" },
  low: { symbol: "○", tone: "border-emerald-500/40 bg-emerald-500/10 text-emerald-300" },
} as const;

/** The Guardian's latest verdict on a tool call. */
function GuardianVerdictChip({ verdict }: { verdict: GuardianVerdict }) {
  const { symbol, tone } = VERDICT_LOOK[verdict.riskLevel];
  return (
    <div
      role="status"
      aria-label={`Guardian risk: ${verdict.riskLevel} on ${verdict.toolName}`}
      className={`inline-flex items-center gap-1 self-start rounded-full border px-2 py-0.5 text-[11px] ${tone}`}
    >
      <span aria-hidden="true">{symbol}</span>
      <span className="font-semibold">{verdict.riskLevel.toUpperCase()}</span>
      <span>·</span>
      <span>{verdict.toolName}</span>
      <span title="verdict source">{`(${verdict.source})`}</span>
    </div>
  );
}

/** The Pro view of an estimate: its price and model, amber above the cost threshold. */
function ZaduviruvProChip({ estimate, thresholdCents }: { estimate: PreflightEstimate; thresholdCents: number }) {
  const cost = estimate.estimatedCostUSD;
  const over = typeof cost === "number" && cost * 100 > thresholdCents;
  const price = typeof cost === "number" && Number.isFinite(cost) ? cost.toFixed(3) : "—";
  return (
    <div
      role="status"
      aria-label="Cost Zaduviruv estimate"
      className={`inline-flex items-center self-start rounded-full border px-2 py-0.5 text-[11px] ${
        over ? "border-amber-500/40 bg-amber-500/10 text-amber-300" : "border-neutral-700 text-neutral-400"
      }`}
    >
      {`$${price} · ${estimate.suggested?.model ?? "—"}`}
    </div>
  );
}

/**
 * What the cost controls show above the composer's text field, in this order: the hard-cap
 * banner, the Guardian's verdict, and the estimate as the Pilot banner or the Pro chip.
 * `onAccept` submits the composer exactly as Enter does.
 */
export function ZaduviruvComposerViews({ onAccept }: { onAccept: () => void }) {
  const enabled = useZaduviruvStore((s) => s.enabled);
  const mode = useZaduviruvStore((s) => s.mode);
  const estimate = useZaduviruvStore((s) => s.estimate);
  const hardCap = useZaduviruvStore((s) => s.hardCap);
  const verdict = useZaduviruvStore((s) => s.guardianLastVerdict);
  const threshold = useZaduviruvStore((s) => s.costThresholdCents);

  const pick = (provider: string, model: string) => {
    const providers = useProviderStore.getState();
    providers.selectProvider(provider);
    providers.selectModel(model);
  };

  const showHardCap = hardCap?.blocked === true;
  const showVerdict = enabled && verdict !== null;
  const showEstimate = enabled && estimate !== null && (mode === "pilot" || mode === "pro");
  if (!showHardCap && !showVerdict && !showEstimate) return null;
  return (
    <div className="flex flex-col gap-2">
      {showHardCap && <ZaduviruvHardCapBanner state={hardCap} />}
      {showVerdict && <GuardianVerdictChip verdict={verdict} />}
      {showEstimate && mode === "pilot" && <ZaduviruvBanner estimate={estimate} onAccept={onAccept} onPick={pick} />}
      {showEstimate && mode === "pro" && <ZaduviruvProChip estimate={estimate} thresholdCents={threshold} />}
    </div>
  );
}
