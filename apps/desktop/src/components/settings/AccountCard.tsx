import { signOut } from "../../hooks/use-auth";
import { useAuthStore } from "../../stores/auth-store";

// By code point, so that a name starting with a character outside the basic plane keeps it whole.
const firstCharacter = (text: string): string => Array.from(text)[0] ?? "";

/** The signed-in user, the plan, and sign-out (which leaves the main view as it is). */
export function AccountCard() {
  const user = useAuthStore((s) => s.user);
  if (user === null) return <p className="text-sm text-neutral-400">Not signed in.</p>;
  const shownName = user.name || user.email;
  return (
    <div className="flex items-center gap-4">
      <span
        aria-hidden="true"
        className="flex size-12 shrink-0 items-center justify-center rounded-full bg-surface-5 text-lg font-semibold text-neutral-100"
      >
        {firstCharacter(shownName).toUpperCase()}
      </span>
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm font-medium text-neutral-100">{shownName}</div>
        <div className="truncate text-xs text-neutral-400">{user.email}</div>
        {user.plan !== "" && (
          <span className="mt-1.5 inline-block rounded-full border border-neutral-700 px-2 py-0.5 text-[10px] font-semibold tracking-wide text-neutral-300 uppercase">
            {user.plan}
          </span>
        )}
      </div>
      <button
        type="button"
        onClick={() => void signOut()}
        className="rounded-md border border-neutral-700 px-3 py-1.5 text-sm text-neutral-200 hover:bg-surface-4"
      >
        Sign out
      </button>
    </div>
  );
}
