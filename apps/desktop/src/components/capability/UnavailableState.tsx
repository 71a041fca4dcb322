/** Stands where a feature would be while the gateway has not enabled it for this desktop. */
export function UnavailableState({
  title,
  reason,
  description,
}: {
  title: string;
  reason?: string;
  description?: string;
}) {
  return (
    <div role="status" className="rounded-lg border border-neutral-800 bg-surface-2 px-3 py-2 text-sm">
      <div className="flex items-center gap-2">
        <span aria-hidden="true" className="size-2 shrink-0 rounded-full bg-neutral-500" />
        <span className="font-medium text-neutral-200">{title}</span>
        <span className="text-xs text-neutral-500">Unsupported on Desktop</span>
      </div>
      {description !== undefined && <p className="mt-1 text-neutral-400">{description}</p>}
      <p className="mt-1 text-xs text-neutral-500">{reason ?? "Not available for this client."}</p>
    </div>
  );
}
