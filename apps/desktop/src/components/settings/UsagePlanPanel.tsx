import { useCallback, useEffect, useRef, useState } from "react";

import { useAuth } from "../../hooks/use-auth";
import { fetchBillingPortalUrl, fetchUsageSummary, type UsageSummary } from "../../lib/billing-summary";
import { BILLING_PAGE_URL } from "../../lib/config";
import { openExternalUrl } from "../../lib/app/external-link";
import type { User } from "../../types/user";

const PLAN_LABELS: Record<string, string> = {
  FREE: "Free",
  TRIAL: "Trial",
  PRO: "Pro",
  TEAM: "Team",
  ENTERPRISE: "Enterprise",
};

/** The plan's name: the summary's, else a label for its code (an unknown code as it came). */
export function planName(summary: UsageSummary | null, user: User | null): string {
  if (summary?.plan?.name) return summary.plan.name;
  const code = summary?.plan?.code ?? user?.planCode ?? user?.plan ?? "FREE";
  if (code.trim() === "") return "Free";
  return PLAN_LABELS[code.trim().toUpperCase()] ?? code;
}

/** The plan's price in the user's locale with its billing interval, "Free" for none. */
export function planPrice(plan: UsageSummary["plan"] | undefined, locale?: string): string {
  const cents = plan?.priceCents ?? 0;
  if (!(cents > 0)) return "Free";
  const currency = plan?.currency ? plan.currency.toUpperCase() : "USD";
  const whole = cents % 100 === 0;
  const digits = { minimumFractionDigits: whole ? 0 : 2, maximumFractionDigits: whole ? 0 : 2 };
  let amount: string;
  try {
    amount = new Intl.NumberFormat(locale, { style: "currency", currency, ...digits }).format(cents / 100);
  } catch {
    // A currency code the formatter does not know: the number and the code.
    amount = `${new Intl.NumberFormat(locale, digits).format(cents / 100)} ${currency}`;
  }
  const interval = (plan?.interval || "MONTHLY").toUpperCase();
  if (interval === "YEARLY" || interval === "ANNUAL") return `${amount}/yr`;
  if (interval === "MONTHLY") return `${amount}/mo`;
  return amount;
}

const positive = (value: unknown) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : null);

function renewalDate(end: unknown): Date | null {
  if (typeof end !== "string" && typeof end !== "number" && !(end instanceof Date)) return null;
  const date = new Date(end);
  return Number.isNaN(date.getTime()) ? null : date;
}

function Figure({ label, value, hint }: { label: string; value: string; hint?: string }) {
  return (
    <div>
      <div className="text-xs text-neutral-500">{label}</div>
      <div className="text-sm text-neutral-100">
        {value}
        {hint !== undefined && <span className="ml-1 text-xs text-neutral-500">{hint}</span>}
      </div>
    </div>
  );
}

/** Opens the billing portal, or the web site's billing page when the gateway gives no address. */
async function openBilling(): Promise<void> {
  let url = "";
  try {
    url = (await fetchBillingPortalUrl())?.url ?? "";
  } catch {
    url = "";
  }
  await openExternalUrl(typeof url === "string" && url !== "" ? url : BILLING_PAGE_URL);
}

/** The signed-in user's plan and usage for the current billing period. */
export function UsagePlanPanel() {
  const { user } = useAuth();
  const userId = user?.id ?? null;
  const [summary, setSummary] = useState<UsageSummary | null>(null);
  const [busy, setBusy] = useState(false);
  const [loadedFor, setLoadedFor] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  // Each load takes a number; only the latest load, started for the current user, may show its
  // answer, so an answer that comes after a change of user is dropped.
  const latestLoad = useRef(0);

  // Reads the summary; a failure keeps the summary already shown.
  const read = useCallback((forUser: string) => {
    latestLoad.current += 1;
    const load = latestLoad.current;
    const current = () => latestLoad.current === load;
    fetchUsageSummary()
      .then((next) => {
        if (!current()) return;
        setSummary(next);
        setError(null);
      })
      .catch((failure: unknown) => {
        if (current()) setError(failure instanceof Error ? failure.message : "Could not load usage");
      })
      .finally(() => {
        if (!current()) return;
        setLoadedFor(forUser);
        setBusy(false);
      });
  }, []);

  const reload = () => {
    if (userId === null) return;
    setBusy(true);
    setError(null);
    read(userId);
  };

  // A change of user drops the previous user's error, and a reload's mark, before its first load.
  const [shownUser, setShownUser] = useState(userId);
  if (shownUser !== userId) {
    setShownUser(userId);
    setBusy(false);
    setError(null);
  }

  // Once for the signed-in user, and again whenever the user's id changes; a load still running
  // for the previous user no longer counts.
  useEffect(() => {
    latestLoad.current += 1;
    if (userId !== null) read(userId);
  }, [userId, read]);

  const loading = busy || (userId !== null && loadedFor !== userId);

  if (user === null) return <p className="text-sm text-neutral-400">Sign in to view your plan and usage.</p>;

  const waiting = loading && summary === null;
  const number = (value: number) => (waiting ? "…" : value.toLocaleString());
  const tokensIn = summary?.usage?.tokensIn ?? 0;
  const tokensOut = summary?.usage?.tokensOut ?? 0;
  const total = tokensIn + tokensOut;
  const tokenLimit = positive(summary?.limits?.tokensPerMonth);
  const dailyCap = positive(summary?.limits?.aiRequestsPerDay);
  const renews = renewalDate(summary?.period?.end);
  const percent = tokenLimit === null ? 0 : Math.min(100, Math.max(0, (total / tokenLimit) * 100));
  const barColour = percent >= 90 ? "bg-red-500" : percent >= 75 ? "bg-amber-500" : "bg-brand-500";

  return (
    <div className="space-y-4">
      <div className="flex items-start justify-between gap-3">
        <div>
          <div className="text-xs text-neutral-500">Current plan</div>
          <div className="text-base font-semibold text-neutral-100">{planName(summary, user)}</div>
          {renews !== null && <div className="text-xs text-neutral-500">{`Renews ${renews.toLocaleDateString()}`}</div>}
        </div>
        <button
          type="button"
          onClick={() => void openBilling()}
          className="rounded-md border border-neutral-700 px-2.5 py-1 text-xs text-neutral-200 hover:bg-surface-3"
        >
          Manage billing
        </button>
      </div>
      {error !== null && (
        <div className="rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-xs text-amber-200">
          {error}{" "}
          <button type="button" onClick={reload} className="underline hover:text-amber-100">
            Retry
          </button>
        </div>
      )}
      <div className="grid grid-cols-2 gap-3">
        <Figure
          label="AI requests (period)"
          value={number(summary?.usage?.aiRequests ?? 0)}
          hint={dailyCap === null ? undefined : `${dailyCap.toLocaleString()}/day cap`}
        />
        <Figure label="Plan price" value={waiting ? "…" : planPrice(summary?.plan)} />
        <Figure label="Tokens in" value={number(tokensIn)} />
        <Figure label="Tokens out" value={number(tokensOut)} />
      </div>
      {tokenLimit !== null && total > 0 && (
        <div>
          <div className="flex justify-between text-xs text-neutral-500">
            <span>Tokens used (in + out)</span>
            <span>{`${Math.round(percent)}%`}</span>
          </div>
          <div
            role="progressbar"
            aria-label="Tokens used (in + out)"
            aria-valuenow={Math.round(percent)}
            aria-valuemin={0}
            aria-valuemax={100}
            className="mt-1 h-1.5 overflow-hidden rounded-full bg-surface-4"
          >
            <div className={`h-full ${barColour}`} style={{ width: `${percent}%` }} />
          </div>
        </div>
      )}
      <button
        type="button"
        disabled={loading}
        onClick={reload}
        className="rounded-md px-2 py-1 text-xs text-neutral-400 hover:bg-surface-3 disabled:opacity-50"
      >
        {loading ? "Refreshing…" : "Refresh"}
      </button>
    </div>
  );
}
