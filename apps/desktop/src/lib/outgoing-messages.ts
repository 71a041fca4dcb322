// Builders of the messages the desktop sends to the gateway. Each is a pure function answering
// {type, data}; optional fields are left out rather than sent as null.
import type { ChatAttachment, DesktopUiMode, PermissionMode } from "../stores/session-store";
import { buildCanonicalAIRouting, uiModeToSurfaceMode } from "./ai-routing";
import type { JsonObject } from "./gateway-message";

export interface OutgoingRecord {
  type: string;
  data: JsonObject;
}

export interface ConversationHistoryEntry {
  role: "user" | "assistant";
  content: string;
  images?: ChatAttachment[];
}

export interface ByokSignal {
  enabled: true;
  provider: string;
  model?: string;
  baseUrl?: string;
  customHeaders?: Record<string, string>;
}

export interface ByokRouting {
  usageMode: "SAAS" | "BYOK";
  byok?: ByokSignal;
}

export interface ChatStreamInput {
  text: string;
  conversationId: string;
  requestId?: string;
  messageId?: string;
  targetSession?: string;
  workspaceId?: string;
  workspaceRoot?: string;
  model?: string;
  provider?: string;
  images?: ChatAttachment[];
  history?: ConversationHistoryEntry[];
  modeId?: string;
  permissionMode?: PermissionMode;
  files?: { path: string; content: string }[];
  selectedWorkspaceContext?: JsonObject;
  mode?: DesktopUiMode;
  invokedSkills?: string[];
  conversationLocale?: string;
  routing?: ByokRouting;
}

function withoutAbsent(record: JsonObject): JsonObject {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined));
}

const nonEmpty = <T extends string | readonly unknown[]>(value: T | undefined) =>
  value === undefined || value.length === 0 ? undefined : value;

function byokFields(routing: ByokRouting | undefined): JsonObject {
  if (routing?.usageMode !== "BYOK" || routing.byok === undefined) return {};
  return { usageMode: "BYOK", byok: routing.byok };
}

function newUuid(): string {
  return crypto.randomUUID();
}

/** "ai_chat_stream": one chat turn, routed by the desktop interface mode. */
export function buildChatStream(input: ChatStreamInput): OutgoingRecord {
  const requestId = input.requestId ?? input.messageId ?? newUuid();
  const mode = input.mode ?? "aiChat";
  const routing = buildCanonicalAIRouting({
    surfaceMode: uiModeToSurfaceMode(mode),
    planModeActive: mode === "plan",
  });
  const data = withoutAbsent({
    requestId,
    message: input.text,
    text: input.text,
    conversationId: input.conversationId,
    targetSession: input.targetSession,
    workspaceId: input.workspaceId,
    workspaceRoot: input.workspaceRoot,
    model: input.model,
    provider: input.provider,
    images: input.images,
    history: input.history,
    modeId: input.modeId,
    permissionMode: nonEmpty(input.permissionMode),
    context: withoutAbsent({
      workspaceRoot: input.workspaceRoot,
      files: nonEmpty(input.files),
      selectedWorkspaceContext: input.selectedWorkspaceContext,
    }),
    mode,
    ...routing,
    messageId: input.messageId ?? requestId,
    timestamp: new Date().toISOString(),
    invokedSkills: nonEmpty(input.invokedSkills),
    conversationLocale: nonEmpty(input.conversationLocale),
    ...byokFields(input.routing),
  });
  return { type: "ai_chat_stream", data };
}
