import { useSlashPickerItems } from "../../hooks/use-slash-picker-items";

interface SkillSlashPickerProps {
  query: string;
  highlight: number;
  onCommit: (slug: string) => void;
}

/** The installed skills matching the slash token being typed; the composer owns token and highlight. */
export function SkillSlashPicker({ query, highlight, onCommit }: SkillSlashPickerProps) {
  const items = useSlashPickerItems(query);
  if (items.length === 0) {
    return (
      <div className="rounded-md border border-neutral-800 bg-surface-2 px-3 py-2 text-xs text-neutral-400">
        No installed skills match &quot;/{query}&quot;. Try Library tab to install one.
      </div>
    );
  }
  return (
    <ul
      role="listbox"
      aria-label="Installed skills"
      className="max-h-64 overflow-y-auto rounded-md border border-neutral-800 bg-surface-2 py-1 text-sm"
    >
      {items.map((item, index) => (
        <li
          key={item.slug}
          role="option"
          aria-selected={index === highlight}
          // Pressing keeps the focus in the message field.
          onMouseDown={(event) => {
            event.preventDefault();
            onCommit(item.slug);
          }}
          className={`flex cursor-pointer items-baseline gap-2 px-3 py-1 ${index === highlight ? "bg-surface-4" : "hover:bg-surface-3"}`}
        >
          <span className="font-mono text-neutral-100">/{item.slug}</span>
          <span className="truncate text-xs text-neutral-500">{item.description}</span>
        </li>
      ))}
    </ul>
  );
}
