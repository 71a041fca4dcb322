// The gateway's bring-your-own-key error codes, as the chat shows them: a headline, the gateway's
// own detail (or a default one) and what the user can do about it.

export type ByokCallToAction = "open-byok-settings" | "verify-key" | "none";

interface ByokErrorEntry {
  headline: string;
  detail: string;
  cta: ByokCallToAction;
}

const SETTINGS: ByokCallToAction = "open-byok-settings";

const NO_KEY: ByokErrorEntry = {
  headline: "BYOK key not stored for this provider.",
  detail: "Open Settings → AI Models → BYOK and store a key for the active provider, then try again.",
  cta: SETTINGS,
};
const UNREACHABLE: ByokErrorEntry = {
  headline: "Could not reach the BYOK endpoint.",
  detail: "Check the Base URL and your network connection.",
  cta: SETTINGS,
};

const BYOK_ERRORS: Readonly<Record<string, ByokErrorEntry>> = {
  BYOK_NO_KEY: NO_KEY,
  BYOK_AUTH_REQUIRED: NO_KEY,
  BYOK_NO_BASE_URL: {
    headline: "OpenAI-compatible endpoint requires a Base URL.",
    detail: "Add a Base URL in Settings → AI Models → BYOK → Advanced for this provider.",
    cta: SETTINGS,
  },
  BYOK_INVALID_URL: {
    headline: "BYOK base URL was rejected by the gateway.",
    detail: "Check the Base URL in Settings → AI Models → BYOK → Advanced; it must be a valid https URL.",
    cta: SETTINGS,
  },
  BYOK_INVALID_KEY: {
    headline: "BYOK API key format was rejected.",
    detail:
      "The key contains characters or length the gateway will not accept. Re-paste it from the provider dashboard.",
    cta: SETTINGS,
  },
  BYOK_INVALID_HEADERS: {
    headline: "BYOK custom headers were rejected.",
    detail: "Custom headers must be a flat JSON object of string-to-string entries.",
    cta: SETTINGS,
  },
  BYOK_MODEL_NO_TOOL_CALLING: {
    headline: "BYOK model does not support tool calling.",
    detail:
      "The selected BYOK model cannot call tools, so file edits, terminal, and search are unavailable. Pick a tool-capable model in Settings → AI Models → BYOK.",
    cta: SETTINGS,
  },
  BYOK_MODEL_UNSUPPORTED_AGENT_CAPABILITIES: {
    headline: "BYOK model is missing agent-mode capabilities.",
    detail:
      "The model the gateway resolved cannot run the multi-step agent workflow. Pick a model that supports tool calling and structured outputs.",
    cta: SETTINGS,
  },
  BYOK_AUTH_FAILED: {
    headline: "Provider rejected your BYOK key.",
    detail: "Verify the key is active and has credit on the provider dashboard, then save it again.",
    cta: "verify-key",
  },
  BYOK_MODEL_NOT_AUTHORIZED: {
    headline: "BYOK key cannot access this model.",
    detail:
      "Your key is valid but does not have access to the selected model. Pick an allowed model in Settings → AI Models, or upgrade your plan with the provider.",
    cta: SETTINGS,
  },
  BYOK_RATE_LIMITED: {
    headline: "Provider rate-limited your BYOK request.",
    detail: "Wait a moment or check your plan limits at the provider.",
    cta: "none",
  },
  BYOK_MODEL_NOT_FOUND: {
    headline: "Model not found at the BYOK provider.",
    detail: "Open Settings → AI Models → BYOK → Advanced → Discover models to see available IDs.",
    cta: SETTINGS,
  },
  BYOK_ENDPOINT_UNREACHABLE: UNREACHABLE,
  BYOK_ENDPOINT_TIMEOUT: UNREACHABLE,
  BYOK_CONTEXT_TOO_LARGE: {
    headline: "BYOK context is too large for this provider.",
    detail: "Start a fresh chat, remove selected context, or switch to a higher-limit provider/SaaS model.",
    cta: "none",
  },
  BYOK_PROVIDER_ERROR: {
    headline: "The BYOK provider returned an error.",
    detail: "Try again shortly. The provider may be having an outage.",
    cta: "none",
  },
  BYOK_DISCOVERY_FAILED: {
    headline: "Model discovery failed.",
    detail: "The provider did not return a valid model list. Try entering the model ID manually.",
    cta: "verify-key",
  },
};

export function isByokErrorCode(code: unknown): code is string {
  return typeof code === "string" && Object.hasOwn(BYOK_ERRORS, code);
}

/** The code's headline, the given detail (else the code's own) and its call to action. */
export function describeByokError(code: string, message?: string | null): ByokErrorEntry {
  const entry = BYOK_ERRORS[code] ?? { headline: "", detail: "", cta: "none" as const };
  const detail = message !== undefined && message !== null && message !== "" ? message : entry.detail;
  return { headline: entry.headline, detail, cta: entry.cta };
}

const CTA_TEXT: Record<ByokCallToAction, string> = {
  "open-byok-settings": " Open Settings → AI Models → BYOK to fix.",
  "verify-key": " Verify the key on the provider dashboard, then save it again.",
  none: "",
};

/** One notice line: headline, detail and call to action, trimmed. */
export function formatByokNotice(code: string, message?: string | null): string {
  const { headline, detail, cta } = describeByokError(code, message);
  return `${headline} ${detail}${CTA_TEXT[cta]}`.trim();
}
