import { cheatSheetGroups } from "../../lib/app/settings-sections";

/** The shortcuts of the frame and the composer, with the key caps of this platform. */
export function ShortcutCheatSheet() {
  const isMac = document.documentElement.dataset.platform === "macos";
  return (
    <div className="space-y-5">
      {cheatSheetGroups(isMac).map((group) => (
        <div key={group.title}>
          <h3 className="mb-2 text-xs font-semibold tracking-wide text-neutral-500 uppercase">{group.title}</h3>
          <ul className="divide-y divide-neutral-900">
            {group.rows.map((row) => (
              <li key={row.description} className="flex items-center justify-between py-1.5 text-sm">
                <span className="text-neutral-300">{row.description}</span>
                <span className="flex items-center gap-1 text-xs text-neutral-500">
                  {row.keys.map((key, index) => (
                    <span key={key} className="flex items-center gap-1">
                      {index > 0 && <span aria-hidden="true">+</span>}
                      <kbd className="rounded border border-neutral-700 bg-surface-3 px-1.5 py-0.5 font-mono text-neutral-200">
                        {key}
                      </kbd>
                    </span>
                  ))}
                </span>
              </li>
            ))}
          </ul>
        </div>
      ))}
    </div>
  );
}
