import { useEffect, useId, useRef } from "react";

import { originDrawerLabel, sourceLinkLabel } from "../../lib/library/library-view";
import type { InstallTarget, SkillManifest } from "../../lib/skill-library-types";
import { TargetChip, TrustBadge } from "./SkillCards";

interface SkillDetailDrawerProps {
  entry: SkillManifest;
  installed: boolean;
  detected: ReadonlySet<InstallTarget>;
  onClose: () => void;
  onInstall: () => void;
  onUninstall: () => void;
}

/** One catalogue entry in full, on the right; Escape or "✕" closes it. */
export function SkillDetailDrawer({
  entry,
  installed,
  detected,
  onClose,
  onInstall,
  onUninstall,
}: SkillDetailDrawerProps) {
  const titleId = useId();
  const closeRef = useRef<HTMLButtonElement>(null);
  useEffect(() => closeRef.current?.focus(), [entry.id]);

  const { source } = entry;
  return (
    <div className="fixed inset-0 z-40 flex justify-end bg-black/40" onClick={onClose}>
      <div
        role="dialog"
        aria-modal="true"
        aria-label={`${entry.name} details`}
        // Focusable, so that a click on its plain content keeps the focus (and Escape) inside.
        tabIndex={-1}
        onClick={(event) => event.stopPropagation()}
        onKeyDown={(event) => {
          if (event.key === "Escape") {
            event.stopPropagation();
            onClose();
          }
        }}
        className="flex h-full w-[40%] min-w-[360px] flex-col gap-4 overflow-y-auto border-l border-neutral-800 bg-surface-1 p-5 text-sm text-neutral-200 outline-none"
      >
        <div className="flex items-center gap-2">
          <h2 id={titleId} className="text-lg font-semibold text-neutral-100">
            {entry.name}
          </h2>
          <TrustBadge tier={entry.trustTier} />
          <button
            ref={closeRef}
            type="button"
            aria-label="Close details"
            onClick={onClose}
            className="ml-auto rounded px-2 py-1 text-neutral-400 hover:bg-surface-3"
          >
            ✕
          </button>
        </div>
        <p className="text-neutral-300">{entry.description}</p>
        {entry.whenToUse && (
          <p>
            <span className="font-medium text-neutral-100">When to use:</span> {entry.whenToUse}
          </p>
        )}
        <div>
          <div className="mb-1 font-medium text-neutral-100">Targets</div>
          <div className="flex flex-wrap gap-1">
            {entry.targets.map((target) => (
              <TargetChip key={target} target={target} highlighted={detected.has(target)} />
            ))}
          </div>
        </div>
        <div className="rounded-md border border-neutral-800 p-3">
          <div className="mb-2 font-medium text-neutral-100">Source</div>
          <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
            <dt className="text-neutral-500">Origin</dt>
            <dd>{originDrawerLabel(source.origin)}</dd>
            <dt className="text-neutral-500">Repo</dt>
            <dd className="break-all">{source.repo}</dd>
            <dt className="text-neutral-500">Commit</dt>
            <dd className="font-mono">{source.commit.slice(0, 12)}</dd>
            {source.license && (
              <>
                <dt className="text-neutral-500">License</dt>
                <dd>{source.license}</dd>
              </>
            )}
          </dl>
          <a
            href={source.url}
            target="_blank"
            rel="noreferrer"
            className="mt-2 inline-block text-xs text-brand-300 hover:underline"
          >
            {sourceLinkLabel(source.origin)}
          </a>
        </div>
        {entry.hasScripts && (
          <p className="text-xs">
            {entry.hasExecutableScripts ? (
              <span className="font-medium text-red-300">Executable scripts included.</span>
            ) : (
              <span className="font-medium text-amber-300">Includes scripts.</span>
            )}{" "}
            This skill ships files under <code>scripts/</code>. Review the source before installing
            {entry.hasExecutableScripts ? "; executable files may run during skill use." : "."}
          </p>
        )}
        {entry.trustTier === "COMMUNITY" && (
          <p className="text-xs text-amber-200">
            <span className="font-medium">Unverified source.</span> Community-tier skills are not reviewed by
            Kestrovale. Review the skill body before installing.
          </p>
        )}
        <details>
          <summary className="cursor-pointer text-neutral-300">Body ({entry.bodyLineCount} lines)</summary>
          <pre className="mt-2 max-h-96 overflow-auto whitespace-pre-wrap rounded bg-surface-2 p-2 font-mono text-xs">
            {entry.body}
          </pre>
        </details>
        <div className="mt-auto flex gap-2">
          {installed ? (
            <>
              <button type="button" disabled className="rounded-md bg-surface-3 px-3 py-1.5 text-sm text-neutral-400">
                ✓ Installed
              </button>
              <button
                type="button"
                onClick={onUninstall}
                className="rounded-md border border-amber-600/60 px-3 py-1.5 text-sm text-amber-200 hover:bg-amber-500/10"
              >
                Uninstall
              </button>
            </>
          ) : (
            <button
              type="button"
              onClick={onInstall}
              className="rounded-md bg-brand-500 px-3 py-1.5 text-sm font-medium text-black hover:bg-brand-400"
            >
              Install
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
