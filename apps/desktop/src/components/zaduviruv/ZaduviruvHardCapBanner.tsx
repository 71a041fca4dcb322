import { useZaduviruvStore, type HardCapState } from "../../stores/zaduviruv-store";

/** "—" for none, dollars with two decimals from a dollar up, else cents. */
export function formatCapCents(cents: number | null): string {
  if (cents === null) return "—";
  return cents >= 100 ? `$${(cents / 100).toFixed(2)}` : `${cents}¢`;
}

function headline({ sessionUsedCents, sessionCapCents, dailyUsedCents, dailyCapCents }: HardCapState): string {
  if (sessionCapCents !== null && sessionUsedCents > sessionCapCents) return "Session cap exceeded";
  if (dailyCapCents !== null && dailyUsedCents > dailyCapCents) return "Daily cap exceeded";
  return "Cost cap exceeded";
}

/**
 * Shown while the gateway reports that a spend cap blocks. It informs only: whether a turn over
 * the cap is refused is the gateway's decision.
 */
export function ZaduviruvHardCapBanner({ state }: { state: HardCapState }) {
  if (!state.blocked) return null;
  const amounts =
    `Session ${formatCapCents(state.sessionUsedCents)} / ${formatCapCents(state.sessionCapCents)} · ` +
    `Daily ${formatCapCents(state.dailyUsedCents)} / ${formatCapCents(state.dailyCapCents)}`;
  return (
    <div
      role="alert"
      aria-label="Cost Zaduviruv hard-cap exceeded"
      className="flex items-start gap-3 rounded-lg border border-red-500/40 bg-red-500/10 px-3 py-2 text-xs"
    >
      <div className="min-w-0 flex-1">
        <div className="text-[10px] font-semibold tracking-wide text-red-300 uppercase">Cost Zaduviruv</div>
        <div className="font-medium text-red-200">{headline(state)}</div>
        <div className="text-red-300/80">{amounts}</div>
      </div>
      <button
        type="button"
        aria-label="Dismiss hard cap banner"
        onClick={() => useZaduviruvStore.getState().setHardCap(null)}
        className="rounded px-1.5 py-0.5 text-red-300 hover:bg-red-500/20"
      >
        Dismiss
      </button>
    </div>
  );
}
