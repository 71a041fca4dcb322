// Custom modes: gateway-stored behaviour overrides (a system prompt, tool lists, a preferred
// model) applied on top of Chat and Agent requests. This module reads them from gateway messages
// and builds the records the desktop sends about them.
import { isJsonObject, readNumber, readText, readTextList, type JsonObject } from "./gateway/gateway-message";

export interface CustomModeDraft {
  name: string;
  icon: string;
  description: string;
  systemPrompt: string;
  allowedTools: string[];
  deniedTools: string[];
  preferredModel?: string;
  temperature?: number;
  maxTokens?: number;
  autoApprove: string[];
  isPublic: boolean;
}

export interface CustomModeDefinition extends CustomModeDraft {
  id: string;
  isBuiltIn: boolean;
  createdBy?: string;
}

export interface GeneratedCustomModeUsage {
  inputTokens: number;
  outputTokens: number;
}

export const TEMPERATURE_RANGE = { min: 0, max: 2 } as const;
export const MAX_TOKENS_RANGE = { min: 100, max: 32_000 } as const;
export const MAX_GENERATION_DESCRIPTION = 500;

const textOr = (value: unknown, fallback: string): string => (typeof value === "string" ? value : fallback);

function optionalFields(target: Partial<CustomModeDraft>, source: JsonObject): void {
  if (typeof source.preferredModel === "string") target.preferredModel = source.preferredModel;
  const temperature = readNumber(source.temperature);
  if (temperature !== null) target.temperature = temperature;
  const maxTokens = readNumber(source.maxTokens);
  if (maxTokens !== null) target.maxTokens = maxTokens;
}

/** A mode from the gateway, or null when it lacks a non-empty id, name or icon. */
export function coerceCustomMode(value: unknown): CustomModeDefinition | null {
  if (!isJsonObject(value)) return null;
  const id = readText(value.id);
  const name = readText(value.name);
  const icon = readText(value.icon);
  if (id === null || name === null || icon === null) return null;
  const mode: CustomModeDefinition = {
    id,
    name,
    icon,
    description: textOr(value.description, ""),
    systemPrompt: textOr(value.systemPrompt, ""),
    allowedTools: readTextList(value.allowedTools),
    deniedTools: readTextList(value.deniedTools),
    autoApprove: readTextList(value.autoApprove),
    isBuiltIn: value.isBuiltIn === true,
    isPublic: value.isPublic === true,
  };
  optionalFields(mode, value);
  if (typeof value.createdBy === "string") mode.createdBy = value.createdBy;
  return mode;
}

/** The valid entries of a mode list. */
export function coerceCustomModes(value: unknown): CustomModeDefinition[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry) => {
    const mode = coerceCustomMode(entry);
    return mode === null ? [] : [mode];
  });
}

/** An AI-generated draft, or null without a non-empty name, icon and system prompt. */
export function coerceGeneratedDraft(value: unknown): CustomModeDraft | null {
  if (!isJsonObject(value)) return null;
  const name = readText(value.name);
  const icon = readText(value.icon);
  const systemPrompt = readText(value.systemPrompt);
  if (name === null || icon === null || systemPrompt === null) return null;
  const config = isJsonObject(value.config) ? value.config : {};
  const draft: CustomModeDraft = {
    name,
    icon,
    description: textOr(value.description, ""),
    systemPrompt,
    allowedTools: readTextList(config.allowedTools),
    deniedTools: readTextList(config.deniedTools),
    autoApprove: [],
    isPublic: false,
  };
  optionalFields(draft, config);
  return draft;
}

/** The token usage of a generation, when both counts are numbers. */
export function readGeneratedUsage(value: unknown): GeneratedCustomModeUsage | null {
  if (!isJsonObject(value)) return null;
  const inputTokens = readNumber(value.input);
  const outputTokens = readNumber(value.output);
  return inputTokens === null || outputTokens === null ? null : { inputTokens, outputTokens };
}

/** A draft as "mode.create" and "mode.update" carry it, absent values left out. */
export function serializeCustomModeDraft(draft: CustomModeDraft): JsonObject {
  const data: JsonObject = {
    name: draft.name,
    icon: draft.icon,
    description: draft.description,
    systemPrompt: draft.systemPrompt,
    allowedTools: draft.allowedTools,
    deniedTools: draft.deniedTools,
  };
  if (draft.preferredModel !== undefined) data.preferredModel = draft.preferredModel;
  if (draft.temperature !== undefined) data.temperature = draft.temperature;
  if (draft.maxTokens !== undefined) data.maxTokens = draft.maxTokens;
  data.autoApprove = draft.autoApprove;
  data.isPublic = draft.isPublic;
  return data;
}

/** The generated draft as "mode.generate.confirm" carries it. */
export function serializeGeneratedDraft(draft: CustomModeDraft): JsonObject {
  const config: JsonObject = { allowedTools: draft.allowedTools, deniedTools: draft.deniedTools };
  if (draft.preferredModel !== undefined) config.preferredModel = draft.preferredModel;
  if (draft.temperature !== undefined) config.temperature = draft.temperature;
  if (draft.maxTokens !== undefined) config.maxTokens = draft.maxTokens;
  return {
    name: draft.name,
    icon: draft.icon,
    description: draft.description,
    systemPrompt: draft.systemPrompt,
    config,
  };
}
