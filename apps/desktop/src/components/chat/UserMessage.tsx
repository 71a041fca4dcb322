import { useLingui as useLinguiContext } from "@lingui/react";
import { Trans, useLingui } from "@lingui/react/macro";
import { useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";

import { originLabel } from "../../lib/display-labels";
import { useSessionStore } from "../../stores/session-store";
import type { UserTextItem } from "../../stores/timeline-store";
import { AttachmentTray } from "./AttachmentTray";
import { useEditAndResend, type EditAndResend } from "./edit-and-resend";
import { MessageToolbar } from "./MessageToolbar";

const EDITOR_MAX_HEIGHT = 320;

function InlineEditor({
  msg,
  editAndResend,
  onClose,
}: {
  msg: UserTextItem;
  editAndResend: EditAndResend;
  onClose: () => void;
}) {
  const { t } = useLingui();
  const [text, setText] = useState(msg.content);
  const [sending, setSending] = useState(false);
  const field = useRef<HTMLTextAreaElement>(null);

  useLayoutEffect(() => {
    const element = field.current;
    if (element === null) return;
    element.style.height = "auto";
    element.style.height = `${Math.min(element.scrollHeight, EDITOR_MAX_HEIGHT)}px`;
  }, [text]);

  useLayoutEffect(() => {
    const element = field.current;
    if (element === null) return;
    element.focus();
    element.setSelectionRange(element.value.length, element.value.length);
  }, []);

  const submit = async () => {
    const next = text.trim();
    if (next === "" || next === msg.content.trim()) {
      onClose();
      return;
    }
    const attachments = useSessionStore.getState().messages.find((m) => m.id === msg.id)?.attachments ?? [];
    setSending(true);
    try {
      await editAndResend(msg.id, next, attachments);
      onClose();
    } catch {
      // The editor stays open with the text, so the user can try again.
      setSending(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      onClose();
    } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      if (!sending) void submit();
    }
  };

  return (
    <div className="w-full max-w-[75%] rounded-2xl border border-neutral-700 bg-surface-3 p-2">
      <textarea
        ref={field}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={onKeyDown}
        placeholder={t`Edit your message…`}
        aria-label={t`Edit your message…`}
        rows={1}
        className="w-full resize-none bg-transparent text-sm text-neutral-100 outline-none"
      />
      <div className="mt-2 flex items-center justify-between gap-2 text-xs text-neutral-500">
        <span>
          <Trans>
            <kbd>⌘↵</kbd> to send · <kbd>Esc</kbd> to cancel
          </Trans>
        </span>
        <span className="flex gap-2">
          <button type="button" onClick={onClose} className="rounded px-2 py-1 hover:bg-surface-4">
            {t`Cancel`}
          </button>
          <button
            type="button"
            disabled={sending || text.trim() === ""}
            onClick={() => void submit()}
            className="rounded bg-amber-500 px-2 py-1 font-medium text-neutral-950 disabled:opacity-50"
          >
            {sending ? t`Sending…` : t`Send`}
          </button>
        </span>
      </div>
    </div>
  );
}

/** The user's own message: a right-aligned bubble with its attachments, and an inline editor. */
export function UserMessage({ msg }: { msg: UserTextItem }) {
  useLinguiContext(); // a change of language draws the origin note again
  const editAndResend = useEditAndResend();
  const [editing, setEditing] = useState(false);
  const origin = originLabel(msg.origin);
  return (
    <div className="group flex flex-col items-end gap-1">
      {editing && editAndResend !== null ? (
        <InlineEditor msg={msg} editAndResend={editAndResend} onClose={() => setEditing(false)} />
      ) : (
        <div className="max-w-[75%] rounded-2xl bg-surface-4 px-3.5 py-2 text-sm text-neutral-100">
          {msg.attachments !== undefined && msg.attachments.length > 0 && (
            <AttachmentTray attachments={msg.attachments} />
          )}
          <div className="break-words whitespace-pre-wrap">{msg.content}</div>
        </div>
      )}
      {origin !== null && <span className="text-xs text-neutral-500">{origin}</span>}
      {!editing && (
        <MessageToolbar
          text={msg.content}
          align="end"
          {...(editAndResend !== null ? { onEdit: () => setEditing(true) } : {})}
        />
      )}
    </div>
  );
}
