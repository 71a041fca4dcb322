import type { SystemNoticeItem } from "../../stores/timeline-store";

const TONE: Record<SystemNoticeItem["variant"], string> = {
  error: "border-red-700 bg-red-950/50 text-red-100",
  hydrated: "border-sky-700 bg-sky-950/40 text-sky-100",
  info: "border-neutral-700 bg-neutral-900 text-neutral-300",
};

/** A system notice: a centred pill announced as a status. */
export function NoticeCard({ item }: { item: SystemNoticeItem }) {
  return (
    <div className="flex justify-center">
      <div role="status" className={`rounded-full border px-3 py-1 text-xs ${TONE[item.variant]}`}>
        {item.text}
      </div>
    </div>
  );
}
