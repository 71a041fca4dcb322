// The installed catalogue skills the composer's slash picker offers for a query.
import { useMemo } from "react";
import { useShallow } from "zustand/react/shallow";

import { selectInstalledSkillsForPicker, type SkillPickerItem } from "../lib/slash-skills";
import { useLibraryStore } from "../stores/library-store";

export function useSlashPickerItems(query: string | null): SkillPickerItem[] {
  const { entries, installedByEntryId } = useLibraryStore(
    useShallow((s) => ({ entries: s.registryEntries, installedByEntryId: s.installedByEntryId })),
  );
  return useMemo(
    () =>
      query === null ? [] : selectInstalledSkillsForPicker(entries, new Set(Object.keys(installedByEntryId)), query),
    [entries, installedByEntryId, query],
  );
}
