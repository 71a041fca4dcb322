// The checks and text mappings of the login, registration and e-mail verification screens, kept
// apart from the components so that each rule is a plain function.
import {
  getRegistrationPhonePlaceholder,
  isValidInternationalPhoneNumber,
  normalizeInternationalPhoneNumber,
} from "@kestrovale/shared/registration-countries";

export interface SignUpFields {
  email: string;
  password: string;
  name: string;
  phoneNumber: string;
  countryCode: string;
  language: string;
  termsAccepted: boolean;
}

export interface SignUpRequest {
  email: string;
  password: string;
  name: string;
  phoneNumber: string;
  countryCode: string;
  language: string;
  termsAccepted: true;
}

/** The first failing password rule's text, or null. */
export function passwordProblem(password: string): string | null {
  if (password.length < 8) return "Password must be at least 8 characters";
  if (!/[a-z]/.test(password)) return "Password must contain a lowercase letter";
  if (!/[A-Z]/.test(password)) return "Password must contain an uppercase letter";
  if (!/[0-9]/.test(password)) return "Password must contain a number";
  if (!/[^A-Za-z0-9]/.test(password)) return "Password must contain a special character";
  return null;
}

/** The registration request, or the text of the first check that fails. */
export function checkSignUp(fields: SignUpFields): { request: SignUpRequest } | { error: string } {
  const phoneNumber = normalizeInternationalPhoneNumber(fields.phoneNumber);
  const name = fields.name.trim();
  if (name === "") return { error: "Name is required" };
  if (!isValidInternationalPhoneNumber(phoneNumber)) {
    return {
      error: `Use international mobile format, for example ${getRegistrationPhonePlaceholder(fields.countryCode)}`,
    };
  }
  const password = passwordProblem(fields.password);
  if (password !== null) return { error: password };
  if (!fields.termsAccepted) return { error: "You must accept the terms and privacy policy" };
  return {
    request: {
      email: fields.email,
      password: fields.password,
      name,
      phoneNumber,
      countryCode: fields.countryCode,
      language: fields.language,
      termsAccepted: true,
    },
  };
}

export const CODE_LENGTH = 6;

/**
 * The boxes after `typed` went into box `index` (0-based), and the box to focus next (0-based, or
 * null). Several digits are a paste: they fill the boxes from the first on.
 */
export function enterDigits(
  boxes: readonly string[],
  index: number,
  typed: string,
): { boxes: string[]; focus: number | null } {
  const digits = typed.replace(/\D/g, "");
  const next = [...boxes];
  if (digits.length > 1) {
    const pasted = digits.slice(0, CODE_LENGTH);
    for (let i = 0; i < pasted.length; i += 1) next[i] = pasted.charAt(i);
    return { boxes: next, focus: Math.min(CODE_LENGTH, pasted.length) - 1 };
  }
  next[index] = digits;
  return { boxes: next, focus: digits !== "" && index < CODE_LENGTH - 1 ? index + 1 : null };
}

function lowerMessage(error: unknown): string {
  return error instanceof Error ? error.message.toLowerCase() : "";
}

/** What the verification screen shows for a refused code. */
export function verifyErrorText(error: unknown): string {
  const message = lowerMessage(error);
  if (message.includes("expired")) return "Code expired. Request a new one.";
  if (message.includes("too many")) return "Too many attempts. Request a new code.";
  if (message.includes("no pending")) return "No pending code. Request a new one.";
  if (message.includes("invalid")) return "Invalid verification code.";
  return "Something went wrong. Try again.";
}

export const RESEND_COOLDOWN_SECONDS = 60;

/** A refused resend: a cool-down to start (seconds) or a text to show. */
export function resendRefusal(error: unknown): { cooldown: number } | { error: string } {
  const message = lowerMessage(error);
  if (message.includes("wait")) {
    const seconds = Number.parseInt(/(\d+)s/.exec(message)?.[1] ?? "", 10);
    const wanted = Number.isFinite(seconds) ? seconds : RESEND_COOLDOWN_SECONDS;
    return { cooldown: Math.min(RESEND_COOLDOWN_SECONDS, Math.max(5, wanted)) };
  }
  if (message.includes("ip") || message.includes("network")) {
    return { error: "Too many requests from this network. Try again later." };
  }
  return { error: "Could not resend code right now. Try again." };
}
