// The road of a chat message from the composer to the gateway: whether it may go at all, whether
// it answers a waiting tool approval, which conversation it belongs to, and whether it goes out
// as a chat stream, a plan request or a cascade flow.
import { useApprovalStore, type PendingApproval } from "../../stores/approval-store";
import { useByokStore } from "../../stores/byok-store";
import { useConnectionStore } from "../../stores/connection-store";
import { useContextStore, type DesktopSelectedContext } from "../../stores/context-store";
import { useCustomModesStore } from "../../stores/custom-modes-store";
import { useProviderStore } from "../../stores/provider-store";
import { useSessionStore } from "../../stores/session-store";
import { useTimelineStore } from "../../stores/timeline-store";
import type { ChatAttachment, ChatMessage, Workspace } from "../../types/session";
import { workspaceReadFile } from "../../types/native-ipc";
import { resolveEffectiveDesktopMode } from "../agent-intent-routing";
import { errorMessage } from "../app/error-text";
import { detectConversationLocale } from "../conversation-language";
import { sendWorkspaceRuntimeMessage } from "../gateway/gateway-send";
import {
  buildBatchApprovalDecision,
  buildCascadeCreate,
  buildChatStream,
  buildPlanGenerate,
  type ContextFile,
  type ConversationHistoryEntry,
  type OutgoingRecord,
} from "../outgoing-messages";
import { extractInvokedSkillSlugs } from "../slash-skills";
import { decideSingleApproval } from "../tools/approval-decisions";
import { workspaceIdOf, workspacePathOf } from "../workspace-identity";
import { buildAttachmentPrompt, toRenderableAttachment } from "./attachments";
import { classifyApprovalReply } from "./approval-reply";

export const RUNTIME_NOT_READY =
  "Desktop runtime session is not ready yet. Wait for connection to finish and try again.";
const AGENT_NEEDS_FOLDER =
  "Desktop Agent mode requires an open folder so it can run local file and terminal tools. Open a folder and try again.";
const CASCADE_NEEDS_FOLDER = "Cascade mode runs multi-step file/terminal operations. Open a folder and try again.";
const APPROVAL_WAITING =
  "A tool approval is waiting in this conversation. Approve or reject it before sending another message.";
const SEND_FAILED_PREFIX = "Message could not be sent to the desktop runtime: ";

interface ReadContextFile {
  path: string;
  content: string;
  error?: string;
}

/** The picked files as read now; failures are kept with their error, repeats of a path dropped. */
async function readPickedFiles(
  workspacePath: string | null,
  picked: DesktopSelectedContext | null,
): Promise<ReadContextFile[]> {
  if (workspacePath === null || picked === null) return [];
  const reads = await Promise.all(
    picked.files.map(async ({ relPath }): Promise<ReadContextFile> => {
      try {
        return { path: relPath, content: await workspaceReadFile(workspacePath, relPath) };
      } catch (error) {
        return { path: relPath, content: "", error: errorMessage(error) };
      }
    }),
  );
  const seen = new Set<string>();
  return reads.filter((entry) => {
    if ((entry.content === "" && entry.error === undefined) || seen.has(entry.path)) return false;
    seen.add(entry.path);
    return true;
  });
}

function refuse(text: string, withNotice: boolean): void {
  useConnectionStore.getState().setError(text);
  if (withNotice) useTimelineStore.getState().appendSystemNotice({ variant: "error", text });
}

function waitingApprovals(conversationId: string | null, runtimeSessionId: string): PendingApproval[] {
  if (conversationId === null) return [];
  return useApprovalStore
    .getState()
    .pending.filter(
      (entry) =>
        entry.conversationId === conversationId &&
        (entry.targetSession === undefined ||
          entry.targetSession === null ||
          entry.targetSession === "" ||
          entry.targetSession === runtimeSessionId),
    );
}

function sendDecision(entry: PendingApproval, approve: boolean): Promise<void> {
  if (entry.kind === "single") return decideSingleApproval(entry, approve ? "approved" : "rejected");
  const decisions = Object.fromEntries(entry.batch.map((item) => [item.id, approve ? "approved" : "denied"] as const));
  const scope: { conversationId?: string; targetSession?: string } = {};
  if (entry.conversationId !== null) scope.conversationId = entry.conversationId;
  if (typeof entry.targetSession === "string") scope.targetSession = entry.targetSession;
  return sendWorkspaceRuntimeMessage(buildBatchApprovalDecision(entry.id, decisions, scope));
}

function historyOf(messages: readonly ChatMessage[]): ConversationHistoryEntry[] {
  return messages
    .filter((m) => (m.role === "user" || m.role === "assistant") && m.content.trim() !== "")
    .map((m) => {
      const entry: ConversationHistoryEntry = { role: m.role, content: m.content };
      if (m.attachments !== undefined && m.attachments.length > 0) entry.images = m.attachments;
      return entry;
    });
}

async function send(record: object): Promise<void> {
  try {
    await sendWorkspaceRuntimeMessage(record);
  } catch (error) {
    const message = errorMessage(error);
    const lastError = useConnectionStore.getState().lastError;
    if (lastError === null || !lastError.includes(message)) refuse(`${SEND_FAILED_PREFIX}${message}`, true);
    throw error;
  }
}

/**
 * Sends what the user wrote. Resolves once the messages are handed to the WebSocket client, and
 * also when the message is refused (the reason stands as the connection error); rejects when a
 * send fails, after the user's message was recorded.
 */
export async function sendChatMessage(
  text: string,
  attachments: readonly ChatAttachment[] = [],
  callerWorkspace: Workspace | null = useSessionStore.getState().workspace,
): Promise<void> {
  const trimmed = text.trim();
  const picked = useContextStore.getState().toPayload();
  const readFiles = await readPickedFiles(workspacePathOf(callerWorkspace), picked);

  const message = trimmed !== "" ? trimmed : buildAttachmentPrompt(attachments);
  if (message === "") return;

  const session = useSessionStore.getState();
  const conversationLocale = detectConversationLocale(message, session.conversationLocale);
  session.setConversationLocale(conversationLocale);

  const runtimeSessionId = session.runtimeSessionId;
  if (runtimeSessionId === null || runtimeSessionId === "") {
    refuse(RUNTIME_NOT_READY, false);
    return;
  }
  const workspaceRoot = workspacePathOf(session.workspace);
  const workspaceId = workspaceIdOf(session.workspace) ?? undefined;
  if ((session.currentMode === "agent" || session.currentMode === "cascade") && workspaceRoot === null) {
    refuse(session.currentMode === "cascade" ? CASCADE_NEEDS_FOLDER : AGENT_NEEDS_FOLDER, true);
    return;
  }

  const waiting = waitingApprovals(session.conversationId, runtimeSessionId);
  if (waiting.length > 0) {
    const reply = classifyApprovalReply(trimmed);
    if (reply === null) {
      refuse(APPROVAL_WAITING, true);
      return;
    }
    const now = Date.now();
    session.appendMessage({ id: crypto.randomUUID(), role: "user", content: trimmed, ts: now, origin: "desktop" });
    useTimelineStore.getState().appendUserText({ content: trimmed, origin: "desktop", ts: now });
    await Promise.all(waiting.map((entry) => sendDecision(entry, reply === "approve")));
    return;
  }

  const isNewConversation = session.conversationId === null;
  const conversationId = session.conversationId ?? crypto.randomUUID();
  const messageId = crypto.randomUUID();
  const history = historyOf(session.messages);
  if (isNewConversation) session.setConversationId(conversationId);

  const now = Date.now();
  const userMessage: ChatMessage = { id: messageId, role: "user", content: message, ts: now, origin: "desktop" };
  if (attachments.length > 0) userMessage.attachments = [...attachments];
  useSessionStore.getState().appendMessage(userMessage);
  useTimelineStore.getState().appendUserText({
    id: messageId,
    content: message,
    origin: "desktop",
    ts: now,
    ...(attachments.length > 0 ? { attachments: attachments.map(toRenderableAttachment) } : {}),
  });

  const { permissionMode, currentMode } = session;
  const mode = permissionMode === "plan" ? "plan" : resolveEffectiveDesktopMode(currentMode, message, attachments);

  const providers = useProviderStore.getState();
  const byokRouting = useByokStore.getState().buildByokRouting(providers.selectedProvider, providers.selectedModel);
  const provider = byokRouting?.byok?.provider ?? (providers.hydrated ? providers.selectedProvider : null) ?? undefined;
  const model = byokRouting?.byok?.model ?? (providers.hydrated ? providers.selectedModel : null) ?? undefined;
  const files: ContextFile[] = readFiles
    .filter((f) => f.content !== "")
    .map(({ path, content }) => ({ path, content }));
  const images = attachments.length > 0 ? [...attachments] : undefined;
  const selectedWorkspaceContext = picked ?? undefined;
  const common = {
    conversationId,
    targetSession: runtimeSessionId,
    workspaceId,
    workspaceRoot: workspaceRoot ?? undefined,
    provider,
    model,
    images,
    conversationLocale,
    byokRouting,
  };

  let record: OutgoingRecord;
  if (mode === "plan") {
    record = buildPlanGenerate({
      ...common,
      prompt: message,
      files,
      selectedWorkspaceContext,
      messageId,
      requestId: messageId,
      permissionMode,
    });
  } else if (mode === "cascade") {
    const context =
      files.length > 0 || selectedWorkspaceContext !== undefined
        ? {
            ...(files.length > 0 ? { files } : {}),
            ...(selectedWorkspaceContext !== undefined ? { selectedWorkspaceContext } : {}),
          }
        : undefined;
    record = buildCascadeCreate({ ...common, prompt: message, context });
  } else {
    const invokedSkills = extractInvokedSkillSlugs(message);
    record = buildChatStream({
      ...common,
      message,
      history,
      modeId: useCustomModesStore.getState().activeModeId ?? undefined,
      permissionMode,
      mode,
      files,
      selectedWorkspaceContext,
      requestId: messageId,
      messageId,
      invokedSkills: invokedSkills.length > 0 ? invokedSkills : undefined,
    });
  }

  if (isNewConversation) {
    const data: Record<string, unknown> = { conversationId, targetSession: runtimeSessionId };
    if (workspaceId !== undefined) data.workspaceId = workspaceId;
    data.timestamp = new Date(now).toISOString();
    await send({ type: "set_active_conversation", data });
  }
  await send(record);
}
