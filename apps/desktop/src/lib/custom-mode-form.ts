// The custom mode editor's fields as typed, their checks, and the draft they make.
import { MAX_TOKENS_RANGE, TEMPERATURE_RANGE, type CustomModeDraft } from "./custom-modes";

export interface CustomModeForm {
  name: string;
  icon: string;
  description: string;
  preferredModel: string;
  temperature: string;
  maxTokens: string;
  systemPrompt: string;
  allowedTools: string;
  deniedTools: string;
  autoApprove: string;
  isPublic: boolean;
}

const joinTools = (tools: readonly string[]) => tools.join(", ");
const splitTools = (text: string) =>
  text
    .split(",")
    .map((name) => name.trim())
    .filter((name) => name !== "");

export function formFromDraft(draft: CustomModeDraft | null): CustomModeForm {
  return {
    name: draft?.name ?? "",
    icon: draft?.icon ?? "sparkles",
    description: draft?.description ?? "",
    preferredModel: draft?.preferredModel ?? "",
    temperature: draft?.temperature === undefined ? "" : String(draft.temperature),
    maxTokens: draft?.maxTokens === undefined ? "" : String(draft.maxTokens),
    systemPrompt: draft?.systemPrompt ?? "",
    allowedTools: joinTools(draft?.allowedTools ?? []),
    deniedTools: joinTools(draft?.deniedTools ?? []),
    autoApprove: joinTools(draft?.autoApprove ?? []),
    isPublic: draft?.isPublic ?? false,
  };
}

/** A number typed in a field, or null for anything that is not one. */
function typedNumber(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

const inRange = (text: string, range: { min: number; max: number }) => {
  if (text.trim() === "") return true;
  const value = typedNumber(text);
  return value !== null && value >= range.min && value <= range.max;
};

/** The first problem of the form, in the editor's order, or null. */
export function validateCustomModeForm(form: CustomModeForm): string | null {
  if (form.name.trim() === "") return "Mode name is required.";
  if (form.icon.trim() === "") return "Icon is required.";
  if (form.systemPrompt.trim() === "") return "System prompt is required.";
  if (!inRange(form.temperature, TEMPERATURE_RANGE)) return "Temperature must be between 0 and 2.";
  if (!inRange(form.maxTokens, MAX_TOKENS_RANGE)) return "Max tokens must be between 100 and 32000.";
  return null;
}

export function draftFromForm(form: CustomModeForm): CustomModeDraft {
  const draft: CustomModeDraft = {
    name: form.name.trim(),
    icon: form.icon.trim(),
    description: form.description.trim(),
    systemPrompt: form.systemPrompt,
    allowedTools: splitTools(form.allowedTools),
    deniedTools: splitTools(form.deniedTools),
    autoApprove: splitTools(form.autoApprove),
    isPublic: form.isPublic,
  };
  const preferredModel = form.preferredModel.trim();
  if (preferredModel !== "") draft.preferredModel = preferredModel;
  const temperature = typedNumber(form.temperature);
  if (temperature !== null) draft.temperature = temperature;
  const maxTokens = typedNumber(form.maxTokens);
  if (maxTokens !== null) draft.maxTokens = maxTokens;
  return draft;
}
