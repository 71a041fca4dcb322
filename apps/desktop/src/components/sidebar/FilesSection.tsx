import { ChevronDownIcon } from "../icons";
import { WorkspaceTree } from "./WorkspaceTree";

/** The workspace's files, folded by its header. */
export function FilesSection({ open, onToggle }: { open: boolean; onToggle: () => void }) {
  return (
    <section className="px-2 py-1">
      <button
        type="button"
        aria-expanded={open}
        onClick={onToggle}
        className="kv-section-label flex w-full items-center gap-1 rounded px-2 py-1 text-left hover:text-neutral-300"
      >
        <ChevronDownIcon className={`size-3 transition-transform ${open ? "" : "-rotate-90"}`} />
        Files
      </button>
      {open && (
        <div className="mt-1">
          <WorkspaceTree />
        </div>
      )}
    </section>
  );
}
