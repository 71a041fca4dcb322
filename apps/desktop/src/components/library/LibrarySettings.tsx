import { useLibraryPreferences, type SettingsPatch } from "../../hooks/use-library-preferences";
import { INSTALL_TARGETS, toggleTarget } from "../../lib/library/install-targets";

/**
 * The settings page's library section: default install targets, auto-update and the community
 * tier. Every change saves at once; a failed save is not reported, the controls keep their values.
 */
export function LibrarySettings() {
  const preferences = useLibraryPreferences();
  const { loaded, saving, defaultTargets, autoUpdate, showCommunity, saveSettings } = preferences;

  if (!loaded) return <p className="px-5 pb-5 text-sm text-neutral-400">Loading preferences…</p>;

  const change = (patch: SettingsPatch) => {
    saveSettings(patch).catch(() => undefined);
  };

  return (
    <div className="space-y-5 px-5 pb-5">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h3 className="text-sm font-semibold text-neutral-100">Library settings</h3>
          <p className="mt-1 text-xs text-neutral-400">
            Controls how skills get installed and updated on this machine. Scope is per-user; other devices keep their
            own defaults.
          </p>
        </div>
        {saving && (
          <span role="status" className="shrink-0 text-xs text-neutral-400">
            Saving…
          </span>
        )}
      </div>

      <fieldset disabled={saving} className="space-y-2">
        <legend className="text-sm font-medium text-neutral-200">Default install targets</legend>
        <p className="text-xs text-neutral-500">
          When you install a new skill, Kestrovale writes it to the selected agent skill folders. Leave empty to be
          prompted per install.
        </p>
        {INSTALL_TARGETS.map((target) => (
          <label key={target.id} className="flex items-center gap-3 text-sm text-neutral-200">
            <input
              type="checkbox"
              checked={defaultTargets.includes(target.id)}
              onChange={() => change({ defaultTargets: toggleTarget(defaultTargets, target.id) })}
            />
            <span>{target.settingsLabel}</span>
            <code className="text-xs text-neutral-500">{target.folderHint}</code>
          </label>
        ))}
      </fieldset>

      <fieldset disabled={saving} className="space-y-2">
        <legend className="text-sm font-medium text-neutral-200">Auto-update</legend>
        <label className="flex items-center gap-3 text-sm text-neutral-200">
          <input
            type="checkbox"
            checked={autoUpdate}
            onChange={(event) => change({ autoUpdate: event.target.checked })}
          />
          Update installed skills automatically
        </label>
        <p className="text-xs text-neutral-500">
          When upstream ships a new version, Kestrovale can mark installed skills for review. Automatic refresh is
          rollout-gated and may still require confirmation on this device.
        </p>
      </fieldset>

      <fieldset disabled={saving} className="space-y-2">
        <legend className="text-sm font-medium text-neutral-200">Community tier</legend>
        <label className="flex items-center gap-3 text-sm text-neutral-200">
          <input
            type="checkbox"
            checked={showCommunity}
            onChange={(event) => change({ showCommunity: event.target.checked })}
          />
          Show community-tier skills by default
        </label>
        <p className="text-xs text-neutral-500">
          Community skills are unverified; Kestrovale doesn&apos;t vouch for them. Off by default. You can still browse
          them from Library filters after opting in.
        </p>
      </fieldset>
    </div>
  );
}
