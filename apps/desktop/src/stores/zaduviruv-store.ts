// The cost controls' store: their preferences (kept on the gateway), the last preflight estimate,
// the hard-cap state, the savings summary and the latest Guardian verdict. It has no reset: its
// values outlive workspace changes and sign-out.
import { create } from "zustand";

import type { ApprovalRiskHint } from "./approval-store";

export type GuardianRiskLevel = "low" | "medium" | "high";
export type GuardianSource = "rules" | "ai";
export type ZaduviruvMode = "pilot" | "pro" | "off";
export type HardCapBehavior = "warn" | "block";
export type GuardianMode = "off" | "rules-only" | "rules+ai";

export interface GuardianVerdict {
  toolName: string;
  riskLevel: GuardianRiskLevel;
  source: GuardianSource;
  /** From 0 to 1. */
  confidence: number;
  reasonCodes: string[];
  generatedAtMs: number;
}

/** The gateway's estimate of the next turn, taken as sent. */
export interface PreflightEstimate {
  suggested: { model: string; [key: string]: unknown };
  estimatedCostUSD: number;
  estimatedCostRangeUSD: [number, number];
  riskLevel: string;
  /** From 0 to 1. */
  confidence: number;
  guardianHint?: ApprovalRiskHint;
  alternatives: { provider: string; model: string; delta: string }[];
}

export interface HardCapState {
  sessionUsedCents: number;
  sessionCapCents: number | null;
  dailyUsedCents: number;
  dailyCapCents: number | null;
  blocked: boolean;
  behavior: HardCapBehavior;
}

export interface SavingsSummary {
  windowDays: 7 | 30;
  totalSavingsUSD: number;
  totalEstimatedCostUSD: number;
  totalSuggestedCostUSD: number;
  conversationCount: number;
  generatedAtMs: number;
  topSavings: { conversationId: string; title: string | null; savingsUSD: number }[];
}

export interface ZaduviruvPreferences {
  enabled: boolean;
  mode: ZaduviruvMode;
  costThresholdCents: number;
  backgroundEstimation: boolean;
  autoDetectEnabled: boolean;
  sessionCapCents: number | null;
  dailyCapCents: number | null;
  hardCapBehavior: HardCapBehavior;
  guardianMode: GuardianMode;
  guardianBlockHighRisk: boolean;
}

interface ZaduviruvData extends ZaduviruvPreferences {
  estimate: PreflightEstimate | null;
  hardCap: HardCapState | null;
  savings: SavingsSummary | null;
  savingsLoading: boolean;
  guardianLastVerdict: GuardianVerdict | null;
}

interface ZaduviruvActions {
  setEstimate: (estimate: PreflightEstimate) => void;
  clearEstimate: () => void;
  setHardCap: (state: HardCapState | null) => void;
  /** Also ends loading. */
  setSavings: (savings: SavingsSummary) => void;
  setSavingsLoading: (loading: boolean) => void;
  setGuardianVerdict: (verdict: GuardianVerdict) => void;
  setPreferences: (preferences: Partial<ZaduviruvPreferences>) => void;
}

const initialData: ZaduviruvData = {
  enabled: false,
  mode: "pilot",
  costThresholdCents: 50,
  backgroundEstimation: true,
  estimate: null,
  hardCap: null,
  savings: null,
  savingsLoading: false,
  autoDetectEnabled: false,
  sessionCapCents: null,
  dailyCapCents: null,
  hardCapBehavior: "warn",
  guardianMode: "off",
  guardianBlockHighRisk: false,
  guardianLastVerdict: null,
};

export const useZaduviruvStore = create<ZaduviruvData & ZaduviruvActions>()((set) => ({
  ...initialData,
  setEstimate: (estimate) => set({ estimate }),
  clearEstimate: () => set({ estimate: null }),
  setHardCap: (hardCap) => set({ hardCap }),
  setSavings: (savings) => set({ savings, savingsLoading: false }),
  setSavingsLoading: (savingsLoading) => set({ savingsLoading }),
  setGuardianVerdict: (guardianLastVerdict) => set({ guardianLastVerdict }),
  setPreferences: (preferences) => set({ ...preferences }),
}));
