import { useLingui } from "@lingui/react";
import { useEffect, useMemo, useState } from "react";

import { useActivityStore, type ActivityEntity } from "../../stores/activity-store";
import { useSessionStore } from "../../stores/session-store";
import { buildInsights, type WorkInsight } from "./build-insights";
import {
  activeEntity,
  buildCounters,
  buildFileEdits,
  buildRecentActions,
  buildSummary,
  headlineOf,
  toolsOf,
  type FileEditPreview,
  type RecentWorkItem,
  type WorkCounter,
  type WorkSummary,
} from "./work-helpers";

export interface WorkTrailerState {
  status: string;
  detail?: string;
  summary: WorkSummary;
  counters: WorkCounter[];
  recentActions: RecentWorkItem[];
  insights: WorkInsight[];
  fileEdits: FileEditPreview[];
}

/** The entities of the conversation and of this runtime session (or of none), oldest first. */
export function scopedEntities(
  items: readonly ActivityEntity[],
  conversationId: string | null,
  runtimeSessionId: string | null,
): ActivityEntity[] {
  return items
    .filter(
      (e) =>
        e.conversationId === conversationId &&
        (e.targetSession === null || runtimeSessionId === null || e.targetSession === runtimeSessionId),
    )
    .sort((a, b) => a.ts - b.ts);
}

export function deriveWorkTrailerState(entities: readonly ActivityEntity[], locale: string): WorkTrailerState {
  const tools = toolsOf(entities);
  const active = activeEntity(entities);
  return {
    ...headlineOf(active, locale),
    summary: buildSummary(tools),
    counters: buildCounters(tools),
    recentActions: buildRecentActions(tools),
    insights: buildInsights(entities, active),
    fileEdits: buildFileEdits(tools),
  };
}

export function useWorkTrailerState(): WorkTrailerState {
  const items = useActivityStore((s) => s.items);
  const conversationId = useSessionStore((s) => s.conversationId);
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const locale = useSessionStore((s) => s.conversationLocale);
  // The counters' labels come from the catalogue: a change of the interface language derives again.
  const interfaceLocale = useLingui().i18n.locale;
  return useMemo(
    () => deriveWorkTrailerState(scopedEntities(items, conversationId, runtimeSessionId), locale),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the labels are read from this locale's catalogue
    [items, conversationId, runtimeSessionId, locale, interfaceLocale],
  );
}

/** The current time, refreshed every second while the caller is mounted. */
export function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return now;
}
