import { useShallow } from "zustand/react/shallow";

import { useChatDeletion } from "../../hooks/use-chat-deletion";
import { chatsOfWorkspace, formatChatTime } from "../../lib/app/sidebar";
import { hydrateTimelineFromMessages } from "../../lib/hydrate-timeline";
import { startNewChat } from "../../lib/session/start-new-chat";
import { useSessionStore } from "../../stores/session-store";
import type { ConversationRecord } from "../../types/session";
import { ChevronDownIcon, CloseIcon, PlusIcon, TrashIcon } from "../icons";

function openChat(record: ConversationRecord) {
  useSessionStore.getState().selectConversation(record.id);
  hydrateTimelineFromMessages(record.messages);
}

/** The chats of the open workspace, newest first, with new chat, delete and its undo notice. */
export function ChatsSection({ open, onToggle }: { open: boolean; onToggle: () => void }) {
  const chats = useSessionStore(useShallow((s) => chatsOfWorkspace(s.conversations, s.workspace?.path ?? null)));
  const activeId = useSessionStore((s) => s.conversationId);
  const { pending, remove, undo, dismiss } = useChatDeletion();

  return (
    <section className="px-2 py-1">
      <div className="flex items-center gap-1">
        <button
          type="button"
          aria-expanded={open}
          onClick={onToggle}
          className="kv-section-label flex flex-1 items-center gap-1 rounded px-2 py-1 text-left hover:text-neutral-300"
        >
          <ChevronDownIcon className={`size-3 transition-transform ${open ? "" : "-rotate-90"}`} />
          Chats
        </button>
        <button
          type="button"
          aria-label="New chat"
          title="New chat"
          onClick={startNewChat}
          className="rounded p-1 text-neutral-500 hover:bg-surface-3 hover:text-neutral-200"
        >
          <PlusIcon className="size-4" />
        </button>
      </div>
      {open && (
        <ul className="mt-1 flex flex-col gap-0.5">
          {chats.length === 0 && <li className="px-2 py-1 text-xs text-neutral-500">No chats yet</li>}
          {chats.map((chat) => (
            <li key={chat.id} className="group relative">
              <button
                type="button"
                onClick={() => openChat(chat)}
                className={`flex w-full flex-col rounded-md px-2 py-1.5 pr-8 text-left ${
                  chat.id === activeId ? "bg-surface-4 text-neutral-100" : "text-neutral-300 hover:bg-surface-3"
                }`}
              >
                <span className="block w-full truncate text-sm">{chat.title}</span>
                <span className="block text-xs text-neutral-500">
                  {formatChatTime(chat.updatedAt)} · {chat.messageCount} messages
                </span>
              </button>
              <button
                type="button"
                aria-label="Delete chat"
                title={`Delete "${chat.title}"`}
                onClick={() => void remove(chat.id)}
                className="absolute top-1.5 right-1.5 rounded p-1 text-neutral-500 opacity-0 group-hover:opacity-100 hover:bg-surface-5 hover:text-neutral-200 focus-visible:opacity-100"
              >
                <TrashIcon className="size-3.5" />
              </button>
            </li>
          ))}
        </ul>
      )}
      {pending !== null && (
        <div
          role="status"
          aria-live="polite"
          className="mt-2 flex items-center gap-2 rounded-md border border-neutral-800 bg-surface-2 px-2 py-1.5 text-xs text-neutral-300"
        >
          <span className="min-w-0 flex-1 truncate">{`Deleted "${pending.record.title}"`}</span>
          <button type="button" onClick={() => void undo()} className="font-medium text-brand-400 hover:text-brand-50">
            Undo
          </button>
          <button
            type="button"
            aria-label="Dismiss"
            onClick={dismiss}
            className="rounded p-0.5 text-neutral-500 hover:text-neutral-200"
          >
            <CloseIcon className="size-3" />
          </button>
        </div>
      )}
    </section>
  );
}
