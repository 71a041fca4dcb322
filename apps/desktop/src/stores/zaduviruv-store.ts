// The cost controls' store. For now it holds the latest Guardian verdict that the gateway
// broadcast; the estimate, caps, savings and preferences of the cost controls join it here. It has
// no reset: its values outlive workspace changes and sign-out.
import { create } from "zustand";

export type GuardianRiskLevel = "low" | "medium" | "high";
export type GuardianSource = "rules" | "ai";

export interface GuardianVerdict {
  toolName: string;
  riskLevel: GuardianRiskLevel;
  source: GuardianSource;
  /** From 0 to 1. */
  confidence: number;
  reasonCodes: string[];
  generatedAtMs: number;
}

interface ZaduviruvData {
  guardianLastVerdict: GuardianVerdict | null;
}

interface ZaduviruvActions {
  setGuardianVerdict: (verdict: GuardianVerdict) => void;
}

const initialData: ZaduviruvData = { guardianLastVerdict: null };

export const useZaduviruvStore = create<ZaduviruvData & ZaduviruvActions>()((set) => ({
  ...initialData,
  setGuardianVerdict: (guardianLastVerdict) => set({ guardianLastVerdict }),
}));
