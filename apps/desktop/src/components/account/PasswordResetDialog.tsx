import { useState, type FormEvent } from "react";

export interface PasswordResetDialogProps {
  initialEmail: string;
  onSend: (email: string) => Promise<void>;
  onClose: () => void;
}

const buttonClass = "rounded-md border border-neutral-700 px-3 py-2 text-sm text-neutral-100 disabled:opacity-60";

/** Asks the gateway to e-mail a password-reset link. */
export function PasswordResetDialog({ initialEmail, onSend, onClose }: PasswordResetDialogProps) {
  const [email, setEmail] = useState(initialEmail);
  const [sending, setSending] = useState(false);
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);

  async function send(event: FormEvent) {
    event.preventDefault();
    setError(null);
    setSending(true);
    try {
      await onSend(email);
      setSentTo(email);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : "Could not send reset email");
    } finally {
      setSending(false);
    }
  }

  return (
    <div className="fixed inset-0 flex items-center justify-center bg-black/60 p-6">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="reset-title"
        className="flex w-full max-w-sm flex-col gap-3 rounded-lg border border-neutral-700 bg-surface-1 p-5"
      >
        <h2 id="reset-title" className="text-lg font-semibold text-neutral-100">
          Reset your password
        </h2>
        {sentTo !== null ? (
          <>
            <p className="text-sm text-neutral-300">
              {`If an account exists for ${sentTo}, a reset link is on its way. Check your inbox (and spam) and follow the steps in the email.`}
            </p>
            <button type="button" className={buttonClass} onClick={onClose}>
              Done
            </button>
          </>
        ) : (
          <form className="flex flex-col gap-3" onSubmit={(event) => void send(event)}>
            <p className="text-sm text-neutral-400">
              Enter the email associated with your account and we'll send a reset link.
            </p>
            <label htmlFor="reset-email" className="text-xs text-neutral-400">
              Email
            </label>
            <input
              id="reset-email"
              type="email"
              required
              autoFocus
              className="rounded-md border border-neutral-700 bg-neutral-900 px-3 py-2 text-sm text-neutral-100"
              value={email}
              disabled={sending}
              onChange={(e) => setEmail(e.target.value)}
            />
            {error !== null && (
              <div role="alert" className="text-sm text-red-300">
                {error}
              </div>
            )}
            <div className="flex justify-end gap-2">
              <button type="button" className={buttonClass} disabled={sending} onClick={onClose}>
                Cancel
              </button>
              <button type="submit" className={`${buttonClass} bg-teal-700`} disabled={sending}>
                {sending ? "Sending…" : "Send reset link"}
              </button>
            </div>
          </form>
        )}
      </div>
    </div>
  );
}
