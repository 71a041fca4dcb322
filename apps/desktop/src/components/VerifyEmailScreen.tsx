import { useEffect, useRef, useState, type KeyboardEvent } from "react";

import {
  CODE_LENGTH,
  enterDigits,
  RESEND_COOLDOWN_SECONDS,
  resendRefusal,
  verifyErrorText,
} from "../lib/account/account-forms";
import { resendEmailVerification, verifyEmailCode } from "../lib/api-client";
import { GATEWAY_HTTP } from "../lib/config";
import { rehydrate, signOut } from "../hooks/use-auth";
import { useAuthStore } from "../stores/auth-store";

export interface VerifyEmailScreenProps {
  onVerified: () => void | Promise<void>;
}

const EMPTY_CODE: string[] = Array.from({ length: CODE_LENGTH }, () => "");

/** Asks a signed-in user whose e-mail is not verified for the six-digit code the gateway sent. */
export function VerifyEmailScreen({ onVerified }: VerifyEmailScreenProps) {
  const user = useAuthStore((s) => s.user);
  const accessToken = useAuthStore((s) => s.accessToken);
  const [boxes, setBoxes] = useState<string[]>(EMPTY_CODE);
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [resending, setResending] = useState(false);
  const [cooldown, setCooldown] = useState(0);
  const inputs = useRef<(HTMLInputElement | null)[]>([]);

  useEffect(() => {
    if (cooldown <= 0) return undefined;
    const timer = setTimeout(() => setCooldown((seconds) => Math.max(0, seconds - 1)), 1000);
    return () => clearTimeout(timer);
  }, [cooldown]);

  if (user === null) return null;
  const complete = boxes.every((box) => /^\d$/.test(box));

  function type(index: number, text: string) {
    const entered = enterDigits(boxes, index, text);
    setBoxes(entered.boxes);
    if (entered.focus !== null) inputs.current[entered.focus]?.focus();
  }

  function keyDown(index: number, event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === "Backspace" && boxes[index] === "" && index > 0) inputs.current[index - 1]?.focus();
  }

  async function verify() {
    setError(null);
    setSubmitting(true);
    try {
      await verifyEmailCode(GATEWAY_HTTP, accessToken, boxes.join(""));
      const current = useAuthStore.getState();
      if (current.user !== null) {
        current.setSession({ accessToken: current.accessToken ?? "", user: { ...current.user, emailVerified: true } });
      }
      await rehydrate();
      await onVerified();
    } catch (failure) {
      setError(verifyErrorText(failure));
    } finally {
      setSubmitting(false);
    }
  }

  async function resend() {
    if (resending || cooldown > 0) return;
    setError(null);
    setResending(true);
    try {
      await resendEmailVerification(GATEWAY_HTTP, accessToken);
      setCooldown(RESEND_COOLDOWN_SECONDS);
    } catch (failure) {
      const refusal = resendRefusal(failure);
      if ("cooldown" in refusal) setCooldown(refusal.cooldown);
      else setError(refusal.error);
    } finally {
      setResending(false);
    }
  }

  return (
    <main className="flex h-full w-full items-center justify-center bg-surface-1 p-6">
      <div className="flex w-full max-w-sm flex-col gap-4 text-neutral-100">
        <h1 className="text-xl font-semibold">Verify your email</h1>
        <p className="text-sm text-neutral-400">
          We sent a 6-digit code to your email. Enter it below to activate your account.
        </p>
        <p className="text-sm font-medium">{user.email}</p>
        <span id="verify-code-label" className="text-xs text-neutral-400">
          Verification code
        </span>
        <div role="group" aria-labelledby="verify-code-label" className="flex gap-2">
          {boxes.map((box, index) => (
            <input
              key={index}
              ref={(element) => {
                inputs.current[index] = element;
              }}
              aria-label={`Digit ${index + 1}`}
              inputMode="numeric"
              autoComplete="one-time-code"
              autoFocus={index === 0}
              className="h-12 w-10 rounded-md border border-neutral-700 bg-neutral-900 text-center text-lg"
              value={box}
              onChange={(event) => type(index, event.target.value)}
              onKeyDown={(event) => keyDown(index, event)}
              onFocus={(event) => event.target.select()}
            />
          ))}
        </div>
        {error !== null && (
          <div role="alert" className="text-sm text-red-300">
            {error}
          </div>
        )}
        <button
          type="button"
          className="rounded-md bg-teal-700 px-3 py-2 text-sm disabled:opacity-60"
          disabled={!complete || submitting}
          onClick={() => void verify()}
        >
          {submitting ? "…" : "Verify"}
        </button>
        <button
          type="button"
          className="text-sm text-teal-400 disabled:opacity-60"
          disabled={resending || cooldown > 0}
          onClick={() => void resend()}
        >
          {cooldown > 0 ? `Resend in ${cooldown}s` : "Resend code"}
        </button>
        <button type="button" className="text-xs text-neutral-400" onClick={() => void signOut()}>
          Sign out
        </button>
      </div>
    </main>
  );
}
