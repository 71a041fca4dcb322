import { ActivityFeed } from "./activity/ActivityFeed";
import { useLingui } from "@lingui/react/macro";
import { useCallback, useMemo, useState } from "react";

import { useAgentLinkState } from "../hooks/use-agent-state";
import { useResendActions } from "../hooks/use-resend-actions";
import { useSendGate } from "../hooks/use-send-gate";
import { useSendMessage } from "../hooks/use-send-message";
import type { LinkState } from "../lib/agent-state";
import { useAuthStore } from "../stores/auth-store";
import { useTimelineStore } from "../stores/timeline-store";
import type { ChatAttachment } from "../types/session";
import { ChatApprovalStrip } from "./chat/ChatApprovalStrip";
import { EditAndResendContext } from "./chat/edit-and-resend";
import { ModeSwitcher } from "./chat/ModeSwitcher";
import { ConversationContextBadge } from "./ConversationContextBadge";
import { InputBar } from "./InputBar";
import { ActiveSkillsBar } from "./library/ActiveSkillsBar";
import { MessageList } from "./MessageList";
import { PreviewErrorPanel } from "./mobile-preview/PreviewErrorPanel";
import { PreviewSetupReadyPrompt } from "./mobile-preview/PreviewSetupReadyPrompt";
import { ProviderModelPicker } from "./provider/ProviderModelPicker";
import { SidebarToggle } from "./SidebarToggle";
import { ToastStack, type ToastModel } from "./Toast";

export const ERROR_TOAST_MS = 8_000;

const RUNTIME_TOASTS: Record<Exclude<LinkState["kind"], "ready">, { title: string; tone: ToastModel["tone"] }> = {
  connecting: { title: "Connecting to gateway", tone: "wait" },
  reconnecting: { title: "Reconnecting", tone: "wait" },
  "handshake-pending": { title: "Negotiating workspace runtime", tone: "wait" },
  offline: { title: "Desktop offline", tone: "error" },
};

function Hero({ ready, onStart }: { ready: boolean; onStart: (prompt: string) => void }) {
  const { t } = useLingui();
  const name = useAuthStore((s) => s.user?.name ?? "");
  const first = name.split(" ")[0] ?? "";
  const starters = [
    { label: t`Explain this project`, prompt: t`Give me a quick architectural overview of this workspace.` },
    { label: t`Find TODOs`, prompt: t`Scan the workspace for TODOs/FIXMEs and group them by risk.` },
    { label: t`Review last commit`, prompt: t`Review the last commit on this branch and call out anything risky.` },
  ];
  const hints = [
    ["⌘K", t`command palette`],
    ["⌘B", t`toggle sidebar`],
    ["Enter", t`send`],
  ];
  return (
    <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-5 overflow-y-auto px-6">
      <h1 className="text-2xl font-semibold text-neutral-100">
        {first !== "" ? `What can I help with, ${first}?` : "What can I help with?"}
      </h1>
      <p className="text-sm text-neutral-400">
        {t`Ask a question, plan a change, or hand off a task. Pick a starter or write your own.`}
      </p>
      <div className="grid w-full max-w-2xl gap-2 sm:grid-cols-3">
        {starters.map((starter) => (
          <button
            key={starter.label}
            type="button"
            disabled={!ready}
            onClick={() => onStart(starter.prompt)}
            className="flex items-center justify-between gap-2 rounded-lg border border-neutral-800 bg-surface-2 px-3 py-2.5 text-left text-sm text-neutral-200 hover:border-neutral-700 disabled:opacity-50"
          >
            <span>{starter.label}</span>
            <span aria-hidden="true" className="text-xs text-amber-300">
              {t`Run`}
            </span>
          </button>
        ))}
      </div>
      <div className="flex gap-4 text-xs text-neutral-500">
        {hints.map(([key, text]) => (
          <span key={key}>
            <kbd className="rounded border border-neutral-800 px-1">{key}</kbd> {text}
          </span>
        ))}
      </div>
    </div>
  );
}

/**
 * The chat view: the conversation, the composer and the runtime notices. Messages typed while
 * the agent answers are queued here and sent when the run ends.
 */
export function ChatPane() {
  const { t } = useLingui();
  const { editAndResend } = useResendActions();
  const send = useSendMessage();
  // Not the whole agent state: a tool call's progress must not render the pane.
  const { ready, link, alertMessage } = useAgentLinkState();
  const { sendOrQueue, queuedCount, streamActive } = useSendGate(send, ready);
  const empty = useTimelineStore((s) => s.items.length === 0);
  const [dismissed, setDismissed] = useState<ReadonlySet<string>>(() => new Set());

  const dismiss = useCallback((id: string) => setDismissed((current) => new Set(current).add(id)), []);

  const runtimeTitle = link.kind === "ready" ? null : RUNTIME_TOASTS[link.kind].title;
  const toasts = useMemo(() => {
    const list: ToastModel[] = [];
    if (link.kind !== "ready" && !dismissed.has("runtime")) {
      const { title, tone } = RUNTIME_TOASTS[link.kind];
      list.push({ id: "runtime", title, detail: link.detail, tone });
    }
    if (alertMessage !== null && !dismissed.has("last-error")) {
      list.push({
        id: "last-error",
        title: "Something went wrong",
        detail: alertMessage,
        tone: "error",
        dismissAfterMs: ERROR_TOAST_MS,
      });
    }
    return list;
  }, [link, alertMessage, dismissed]);

  let placeholder: string;
  if (!ready) {
    const title = runtimeTitle ?? "";
    placeholder = t`${title} — input disabled until runtime is ready`;
  } else if (streamActive && queuedCount > 0) {
    placeholder = t`${queuedCount} queued — write another message…`;
  } else if (streamActive) {
    placeholder = t`Agent is running — write to queue the next message…`;
  } else {
    placeholder = t`Ask Kestrovale Desktop…`;
  }

  const onSend = useCallback(
    (text: string, attachments: ChatAttachment[]) => sendOrQueue(text, attachments),
    [sendOrQueue],
  );

  return (
    <EditAndResendContext.Provider value={editAndResend}>
      <div className="flex h-full min-h-0 flex-col">
        <div className="kv-titlebar-drag flex shrink-0 items-center px-2" style={{ height: 44 }}>
          <SidebarToggle />
        </div>
        <ChatApprovalStrip />
        <ActivityFeed />
        {empty && !streamActive ? (
          <Hero ready={ready} onStart={(prompt) => void sendOrQueue(prompt)} />
        ) : (
          <MessageList />
        )}
        <ActiveSkillsBar />
        <div className="flex shrink-0 flex-col gap-2 border-t border-neutral-900 px-4 py-3">
          <div className="flex items-center justify-between gap-2">
            <ModeSwitcher />
            <div className="flex items-center gap-2">
              <ConversationContextBadge />
              <ProviderModelPicker />
            </div>
          </div>
          <PreviewSetupReadyPrompt />
          <PreviewErrorPanel />
          <InputBar onSend={onSend} disabled={!ready} placeholder={placeholder} />
        </div>
        <ToastStack toasts={toasts} onDismiss={dismiss} />
      </div>
    </EditAndResendContext.Provider>
  );
}
