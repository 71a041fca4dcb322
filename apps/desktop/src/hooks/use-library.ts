// Fills the library store's catalogue and installed records from the gateway while the library
// tab is mounted: on mount, and whenever the token, a refresh counter, the search text (after it
// has rested for 250 ms) or the filters change.
import { useCallback, useEffect, useState } from "react";

import { GATEWAY_HTTP } from "../lib/config";
import { libraryApi, type ListSkillsQuery } from "../lib/library-api";
import { useAuthStore } from "../stores/auth-store";
import { useLibraryStore, type LibraryFilters } from "../stores/library-store";

export const SEARCH_DEBOUNCE_MS = 250;

/** `value` once it has stayed unchanged for `delayMs`; the first value at once. */
function useDebouncedValue<T>(value: T, delayMs: number): T {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), delayMs);
    return () => clearTimeout(timer);
  }, [value, delayMs]);
  return settled;
}

function listQuery(searchText: string, filters: LibraryFilters): ListSkillsQuery {
  const query: ListSkillsQuery = { includeCommunity: filters.includeCommunity };
  if (searchText !== "") query.q = searchText;
  if (filters.trustTier !== undefined) query.trustTier = filters.trustTier;
  if (filters.targets.length > 0) query.targets = filters.targets;
  if (filters.category !== undefined) query.category = filters.category;
  return query;
}

export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function useLibrary(): { refresh: () => Promise<void> } {
  const accessToken = useAuthStore((s) => s.accessToken);
  const searchQuery = useLibraryStore((s) => s.searchQuery);
  const filters = useLibraryStore((s) => s.filters);
  const registryRefreshVersion = useLibraryStore((s) => s.registryRefreshVersion);
  const installedRefreshVersion = useLibraryStore((s) => s.installedRefreshVersion);
  const searchText = useDebouncedValue(searchQuery, SEARCH_DEBOUNCE_MS);

  const refresh = useCallback(async () => {
    if (!accessToken) return;
    const store = useLibraryStore.getState();
    const started = store.startRefresh();
    store.setLoading(true);
    try {
      const [entries, installed] = await Promise.all([
        libraryApi.list(listQuery(searchText, filters), GATEWAY_HTTP, accessToken),
        libraryApi.installed(GATEWAY_HTTP, accessToken),
      ]);
      store.setRegistryEntries(entries);
      // A record without a registry entry is a skill the user wrote.
      store.setLocalSkills(installed.filter((skill) => skill.registryEntryId == null));
      store.replaceInstalled(
        installed.flatMap((userSkill) =>
          userSkill.registryEntryId == null ? [] : [{ entryId: userSkill.registryEntryId, userSkill }],
        ),
      );
      store.finishRefresh(started);
    } catch (error) {
      store.setError(errorMessage(error));
    } finally {
      store.setLoading(false);
    }
  }, [accessToken, searchText, filters]);

  useEffect(() => {
    void refresh();
  }, [refresh, registryRefreshVersion, installedRefreshVersion]);

  return { refresh };
}
