import { useEffect, useMemo, useState, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";

import { useDetectedAgents } from "../../hooks/use-detected-agents";
import { useInstall } from "../../hooks/use-install";
import { useInstallRequest } from "../../hooks/use-install-request";
import { useLibrary } from "../../hooks/use-library";
import { useLibraryPreferences } from "../../hooks/use-library-preferences";
import { useLibraryRecommendations } from "../../hooks/use-library-recommendations";
import { useLocalUpsert } from "../../hooks/use-local-upsert";
import { reviewReconcileFindings, useStartupReconcile } from "../../hooks/use-reconcile";
import { uninstallFromDrawer, useUninstall } from "../../hooks/use-uninstall";
import { detectedTargets } from "../../lib/library/install-targets";
import {
  filtersToggleText,
  activeFilterCount,
  libraryBodyState,
  librarySections,
} from "../../lib/library/library-view";
import { removeLocalSkill, type LocalSkillDraft } from "../../lib/library/local-skills";
import type { CapabilityRecommendationContext } from "../../lib/skill-library-types";
import { useLibraryStore } from "../../stores/library-store";
import { FilterRail } from "./FilterRail";
import { InstallTargetPicker } from "./InstallTargetPicker";
import { InstallWizard } from "./InstallWizard";
import { MessageBanner, ProgressBanner } from "./LibraryBanners";
import { ReconcileBanner } from "./ReconcileBanner";
import { LocalSkillCard, RecommendationStrip, SkillCard } from "./SkillCards";
import { SkillDetailDrawer } from "./SkillDetailDrawer";
import { SkillEditor } from "./SkillEditor";

const GRID = "grid grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-3";
const PRIMARY = "rounded-md bg-brand-500 px-3 py-1.5 text-sm font-medium text-black hover:bg-brand-400";

function Section({
  title,
  count,
  description,
  compact = false,
  children,
}: {
  title: string;
  count: number;
  description: string;
  compact?: boolean;
  children: ReactNode;
}) {
  return (
    <section aria-label={title} className={compact ? "flex flex-col gap-1.5" : "flex flex-col gap-3"}>
      <div>
        <h2 className="text-sm font-semibold text-neutral-100">
          {title} <span className="text-neutral-500">{count}</span>
        </h2>
        <p className="text-xs text-neutral-500">{description}</p>
      </div>
      {children}
    </section>
  );
}

function clearSearchAndFilters() {
  useLibraryStore.setState({ searchQuery: "", filters: { targets: [], includeCommunity: false } });
}

/** The skills screen: search and filters, banners, the sections of cards and what opens over them. */
export function LibraryTab() {
  const store = useLibraryStore(
    useShallow((s) => ({
      searchQuery: s.searchQuery,
      filters: s.filters,
      registryEntries: s.registryEntries,
      recommendations: s.recommendations,
      installedByEntryId: s.installedByEntryId,
      localSkills: s.localSkills,
      detailDrawerEntryId: s.detailDrawerEntryId,
      isLoading: s.isLoading,
      error: s.error,
    })),
  );
  const { searchQuery, filters, registryEntries, installedByEntryId, detailDrawerEntryId } = store;

  const [railOpen, setRailOpen] = useState(false);
  const [editorOpen, setEditorOpen] = useState(false);

  useLibrary();
  useStartupReconcile();
  const trimmedSearch = searchQuery.trim();
  const context: CapabilityRecommendationContext = {
    surface: "desktop",
    hasWorkspace: true,
    workspaceTrusted: true,
    ambiguousRequest: trimmedSearch === "",
    ...(trimmedSearch !== "" ? { lastUserIntent: trimmedSearch } : {}),
    includeCommunity: filters.includeCommunity,
    limit: 5,
  };
  useLibraryRecommendations(context);
  const detectedAgents = useDetectedAgents();
  const detected = useMemo(() => new Set(detectedTargets(detectedAgents)), [detectedAgents]);
  const preferences = useLibraryPreferences();

  const installFlow = useInstall();
  const uninstallFlow = useUninstall();
  const localFlow = useLocalUpsert();
  const request = useInstallRequest(preferences, installFlow.install);

  // The command palette's "Library: Create skill", on mount or whenever it is asked later.
  useEffect(() => {
    const take = () => {
      if (useLibraryStore.getState().editorRequested && useLibraryStore.getState().consumeEditorRequest()) {
        setEditorOpen(true);
      }
    };
    take();
    return useLibraryStore.subscribe(take);
  }, []);

  const sections = librarySections({
    entries: registryEntries,
    installedByEntryId,
    localSkills: store.localSkills,
    search: searchQuery,
    filters,
  });
  const bodyState = libraryBodyState(store.isLoading, registryEntries.length, sections, searchQuery, filters);
  const drawerEntry =
    detailDrawerEntryId === null ? undefined : registryEntries.find((entry) => entry.id === detailDrawerEntryId);
  const filtersActive = activeFilterCount(filters) > 0;
  const openDetail = (entryId: string) => useLibraryStore.getState().openDetail(entryId);

  // A new editor starts without the failure of an earlier one.
  const openEditor = () => {
    if (localFlow.progress.phase === "failed") localFlow.reset();
    setEditorOpen(true);
  };

  const saveLocal = (input: LocalSkillDraft) => {
    localFlow
      .save(input)
      .then(() => setEditorOpen(false))
      .catch(() => undefined);
  };
  const removeLocal = (userSkillId: string) => {
    const state = useLibraryStore.getState();
    void removeLocalSkill(userSkillId, {
      localSkills: state.localSkills,
      setError: state.setError,
      confirm: (question) => window.confirm(question),
      uninstall: uninstallFlow.uninstall,
    });
  };

  const entryCards = (entries: typeof registryEntries) => (
    <div className={GRID}>
      {entries.map((entry) => (
        <SkillCard
          key={entry.id}
          entry={entry}
          installed={Object.hasOwn(installedByEntryId, entry.id)}
          detected={detected}
          onOpen={() => openDetail(entry.id)}
          onInstall={() => request.requestInstall(entry.id)}
        />
      ))}
    </div>
  );

  return (
    <div className="flex h-full min-h-0 flex-col overflow-hidden">
      <header className="kv-frame-badges-clear flex flex-wrap items-center gap-3 border-b border-neutral-800 px-6 py-4">
        <div className="mr-auto">
          <h1 className="text-lg font-semibold text-neutral-100">Skills</h1>
          <p className="text-xs text-neutral-500">Curated capabilities for Kestrovale and other AI agents.</p>
        </div>
        <button
          type="button"
          aria-expanded={railOpen}
          onClick={() => setRailOpen((open) => !open)}
          className={`rounded-md border px-3 py-1.5 text-sm ${railOpen || filtersActive ? "border-brand-500 bg-brand-500/15 text-brand-200" : "border-neutral-700 text-neutral-300"}`}
        >
          {filtersToggleText(filters)}
        </button>
        <input
          type="search"
          aria-label="Search skills"
          placeholder="Search skills…"
          value={searchQuery}
          onChange={(event) => useLibraryStore.getState().setSearchQuery(event.target.value)}
          className="w-64 rounded-md border border-neutral-700 bg-surface-1 px-3 py-1.5 text-sm text-neutral-100 outline-none focus:border-brand-500"
        />
        <button type="button" onClick={openEditor} className={PRIMARY}>
          + New skill
        </button>
      </header>
      <div className="flex min-h-0 flex-1 gap-6 overflow-y-auto px-6 py-4">
        {railOpen && <FilterRail detected={detected} />}
        <div className="flex min-w-0 flex-1 flex-col gap-6">
          <div className="flex flex-col gap-2 empty:hidden">
            {store.error !== null && (
              <MessageBanner message={store.error} onDismiss={() => useLibraryStore.getState().setError(null)} />
            )}
            <ReconcileBanner onReview={reviewReconcileFindings} />
            <ProgressBanner progress={installFlow.progress} tone="brand" onDismiss={installFlow.reset} />
            <ProgressBanner progress={uninstallFlow.progress} tone="warning" onDismiss={uninstallFlow.reset} />
            <ProgressBanner progress={localFlow.progress} tone="brand" onDismiss={localFlow.reset} />
          </div>
          {bodyState === "loading" && (
            <div aria-busy="true" aria-label="Loading skills" className={GRID}>
              {Array.from({ length: 6 }, (_, index) => (
                <div key={index} className="h-36 animate-pulse rounded-lg border border-neutral-800 bg-surface-2" />
              ))}
            </div>
          )}
          {bodyState === "no-match" && (
            <div className="flex flex-col items-center gap-2 py-16 text-center">
              <h2 className="text-base font-semibold text-neutral-100">No matching skills</h2>
              <p className="text-sm text-neutral-400">
                Try a different search or clear filters to see the full catalog.
              </p>
              <button type="button" onClick={clearSearchAndFilters} className={PRIMARY}>
                Clear search &amp; filters
              </button>
            </div>
          )}
          {bodyState === "empty" && (
            <div className="flex flex-col items-center gap-2 py-16 text-center">
              <h2 className="text-base font-semibold text-neutral-100">No skills yet</h2>
              <p className="text-sm text-neutral-400">
                The catalog is loading or empty. You can author your own skill to get started.
              </p>
              <button type="button" onClick={openEditor} className={PRIMARY}>
                + Create your first skill
              </button>
            </div>
          )}
          {bodyState === "sections" && (
            <>
              {sections.installed.length > 0 && (
                <Section
                  title="Installed"
                  count={sections.installed.length}
                  description="Active skills available in this workspace."
                >
                  {entryCards(sections.installed)}
                </Section>
              )}
              {sections.local.length > 0 && (
                <Section
                  title="Your skills"
                  count={sections.local.length}
                  description="Skills you authored on this device."
                >
                  <div className={GRID}>
                    {sections.local.map((skill) => (
                      <LocalSkillCard key={skill.id} skill={skill} onRemove={() => removeLocal(skill.id)} />
                    ))}
                  </div>
                </Section>
              )}
              {store.recommendations.length > 0 && (
                <Section
                  compact
                  title="Suggested next"
                  count={store.recommendations.length}
                  description="Ranked for what you're working on right now."
                >
                  <RecommendationStrip
                    recommendations={store.recommendations}
                    onInstall={request.requestInstall}
                    onOpen={openDetail}
                  />
                </Section>
              )}
              {sections.browse.length > 0 && (
                <Section
                  title={sections.browseTitle}
                  count={sections.browse.length}
                  description={sections.browseDescription}
                >
                  {entryCards(sections.browse)}
                </Section>
              )}
            </>
          )}
        </div>
      </div>
      {drawerEntry !== undefined && (
        <SkillDetailDrawer
          entry={drawerEntry}
          installed={Object.hasOwn(installedByEntryId, drawerEntry.id)}
          detected={detected}
          onClose={() => useLibraryStore.getState().closeDetail()}
          onInstall={() => request.requestInstall(drawerEntry.id)}
          onUninstall={() => void uninstallFromDrawer(drawerEntry.id, uninstallFlow.uninstall)}
        />
      )}
      {request.wizardOpen && (
        <InstallWizard
          detected={detectedAgents}
          saving={preferences.saving}
          onSave={(targets, askPerSkill) => void request.saveWizard(targets, askPerSkill)}
          onCancel={request.cancelWizard}
        />
      )}
      {request.pickerEntry !== null && (
        <InstallTargetPicker
          skillName={request.pickerEntry.name}
          detected={detectedAgents}
          onCancel={request.cancelPicker}
          onConfirm={request.confirmPicker}
        />
      )}
      {editorOpen && (
        <SkillEditor
          saving={
            localFlow.progress.phase !== "idle" &&
            localFlow.progress.phase !== "done" &&
            localFlow.progress.phase !== "failed"
          }
          error={localFlow.progress.phase === "failed" ? localFlow.progress.message : null}
          onSave={saveLocal}
          onCancel={() => setEditorOpen(false)}
        />
      )}
    </div>
  );
}
