import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type DragEvent,
  type KeyboardEvent,
} from "react";

import { useComposerDraftHandoff } from "../hooks/use-composer-draft-handoff";
import { useSlashPickerItems } from "../hooks/use-slash-picker-items";
import { useZaduviruvPreflight } from "../hooks/use-zaduviruv-preflight";
import {
  attachmentCountMessage,
  buildAttachmentPrompt,
  formatAttachmentSize,
  MAX_ATTACHMENT_COUNT,
} from "../lib/chat/attachments";
import {
  appendAttachments,
  processDroppedPaths,
  processFiles,
  type AttachmentBatch,
} from "../lib/chat/composer-attachments";
import { currentWindow, isNativeRuntime } from "../lib/native-bridge";
import { matchActiveSlashQuery, replaceSlashQuery } from "../lib/slash-skills";
import { readDroppedFile } from "../types/native-ipc";
import { useSessionStore } from "../stores/session-store";
import type { ChatAttachment } from "../types/session";
import { ByokToolWarning } from "./chat/ByokToolWarning";
import { PermissionModeMenu } from "./chat/PermissionModeMenu";
import { SkillSlashPicker } from "./library/SkillSlashPicker";
import { CloseIcon, PaperclipIcon, SendIcon } from "./icons";
import { ZaduviruvComposerViews } from "./zaduviruv/ZaduviruvComposerViews";

export interface InputBarProps {
  onSend: (text: string, attachments: ChatAttachment[]) => void | Promise<void>;
  disabled?: boolean;
  placeholder?: string;
}

const MAX_FIELD_HEIGHT = 160;
const SEND_FAILED = "Message could not be sent. Please try again.";
const ACCEPTED_FILES =
  "image/*,.pdf,.txt,.md,.json,.csv,.log,.js,.jsx,.ts,.tsx,.py,.java,.go,.rs,.swift,.kt,.dart,.css,.html,.xml,.yaml,.yml,.sql,.sh";

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () =>
      typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("unreadable"));
    reader.onerror = () => reject(reader.error ?? new Error("unreadable"));
    reader.readAsDataURL(file);
  });
}

const hasFiles = (event: DragEvent) => Array.from(event.dataTransfer?.types ?? []).includes("Files");

function clipboardFiles(event: ClipboardEvent): File[] {
  const data = event.clipboardData;
  if (data.files.length > 0) return Array.from(data.files);
  return Array.from(data.items)
    .filter((item) => item.kind === "file")
    .flatMap((item) => {
      const file = item.getAsFile();
      return file === null ? [] : [file];
    });
}

function AttachmentChip({ attachment, onRemove }: { attachment: ChatAttachment; onRemove: () => void }) {
  const dot = attachment.name.lastIndexOf(".");
  const extension = dot < 0 ? "" : attachment.name.slice(dot + 1).toUpperCase();
  return (
    <li className="flex items-center gap-2 rounded-md border border-neutral-800 bg-surface-2 py-1 pr-1 pl-1 text-xs">
      {attachment.preview !== undefined ? (
        <img src={attachment.preview} alt="" className="size-10 rounded object-cover" />
      ) : (
        <span className="flex size-10 items-center justify-center rounded bg-surface-4 text-[10px] text-neutral-400">
          {extension}
        </span>
      )}
      <span className="flex min-w-0 flex-col">
        <span className="max-w-40 truncate text-neutral-200">{attachment.name}</span>
        <span className="text-neutral-500">{formatAttachmentSize(attachment.size)}</span>
      </span>
      <button
        type="button"
        aria-label={`Remove ${attachment.name}`}
        onClick={onRemove}
        className="rounded p-1 text-neutral-500 hover:text-neutral-200"
      >
        <CloseIcon className="size-3" />
      </button>
    </li>
  );
}

/** The chat composer: a growing text field, attachments, the permission mode and Send. */
export function InputBar({ onSend, disabled = false, placeholder = "Ask anything…" }: InputBarProps) {
  const [text, setText] = useState("");
  const conversationId = useSessionStore((s) => s.conversationId);
  const { onPromptChange } = useZaduviruvPreflight(conversationId ?? "");
  const [attachments, setAttachmentList] = useState<ChatAttachment[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [submitting, setSubmitting] = useState(false);
  const [dragging, setDragging] = useState(false);
  const submittingNow = useRef(false);
  const field = useRef<HTMLTextAreaElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  // The handlers of the native drop events outlive renders: they read the latest state here.
  const latest = useRef({ disabled });
  useEffect(() => {
    latest.current = { disabled };
  }, [disabled]);
  // The attachments held now, ahead of the next render: a batch read meanwhile is checked against
  // this list, not against the one of the render that started it.
  const held = useRef<ChatAttachment[]>([]);
  const setAttachments = useCallback((next: ChatAttachment[]) => {
    held.current = next;
    setAttachmentList(next);
  }, []);

  useEffect(() => {
    const element = field.current;
    if (element === null) return;
    element.style.height = "auto";
    element.style.height = `${Math.min(element.scrollHeight, MAX_FIELD_HEIGHT)}px`;
  }, [text]);

  const applyBatch = useCallback(
    (batch: AttachmentBatch) => {
      const { attachments: next, cut } = appendAttachments(held.current, batch.added);
      if (next.length !== held.current.length) setAttachments(next);
      setError(batch.error ?? (cut ? attachmentCountMessage() : null));
    },
    [setAttachments],
  );

  const addFiles = useCallback(
    async (files: File[]) => {
      if (latest.current.disabled || files.length === 0) return;
      setError(null);
      applyBatch(await processFiles(held.current, files, readAsDataUrl));
    },
    [applyBatch],
  );

  const addDroppedPaths = useCallback(
    async (paths: string[]) => {
      if (latest.current.disabled) return;
      setError(null);
      applyBatch(await processDroppedPaths(held.current, paths, readDroppedFile));
    },
    [applyBatch],
  );

  // A file dropped anywhere on the page must never make the webview navigate to it.
  useEffect(() => {
    const cancel = (event: globalThis.DragEvent) => {
      if (Array.from(event.dataTransfer?.types ?? []).includes("Files")) event.preventDefault();
    };
    window.addEventListener("dragover", cancel);
    window.addEventListener("drop", cancel);
    return () => {
      window.removeEventListener("dragover", cancel);
      window.removeEventListener("drop", cancel);
    };
  }, []);

  useEffect(() => {
    if (!isNativeRuntime()) return;
    let stop: (() => void) | null = null;
    let unmounted = false;
    currentWindow
      .onDragDropEvent((event) => {
        if (event.type === "enter" || event.type === "over") setDragging(true);
        else setDragging(false);
        if (event.type === "drop" && event.paths.length > 0) void addDroppedPaths(event.paths);
      })
      .then((unlisten) => {
        if (unmounted) unlisten();
        else stop = unlisten;
      })
      // Without the native events the page's own drag and drop still works.
      .catch(() => {});
    return () => {
      unmounted = true;
      stop?.();
    };
  }, [addDroppedPaths]);

  // Every change of the text goes to the cost estimate, which waits for the text to rest.
  const changeText = useCallback(
    (value: string) => {
      setText(value);
      onPromptChange(value);
    },
    [onPromptChange],
  );

  // A prompt handed over by another view (a preview error's "Fix this") fills an empty field.
  const focusField = useCallback(() => field.current?.focus(), []);
  useComposerDraftHandoff(text, changeText, focusField);

  // The slash token at the caret opens the installed-skill picker; the highlight starts over
  // whenever the token's text changes.
  const [caret, setCaret] = useState(0);
  const pendingCaret = useRef<number | null>(null);
  const slash = matchActiveSlashQuery(text, caret);
  const slashQuery = slash?.query ?? null;
  const pickerItems = useSlashPickerItems(slashQuery);
  const [highlight, setHighlight] = useState({ query: slashQuery, index: 0 });
  if (highlight.query !== slashQuery) setHighlight({ query: slashQuery, index: 0 });

  useLayoutEffect(() => {
    const element = field.current;
    const position = pendingCaret.current;
    if (element === null || position === null) return;
    pendingCaret.current = null;
    element.setSelectionRange(position, position);
  }, [text, caret]);

  const readCaret = () => setCaret(field.current?.selectionStart ?? 0);

  const placeText = (value: string, position: number) => {
    pendingCaret.current = position;
    changeText(value);
    setCaret(position);
  };

  const commitSlug = (slug: string) => {
    if (slash === null) return;
    const next = replaceSlashQuery(text, slash, slug);
    placeText(next.text, next.caret);
  };

  /** Answers whether the key was the picker's. */
  const handlePickerKey = (event: KeyboardEvent<HTMLTextAreaElement>): boolean => {
    if (slash === null) return false;
    const count = pickerItems.length;
    if ((event.key === "ArrowDown" || event.key === "ArrowUp") && count > 0) {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : count - 1;
      setHighlight({ query: slashQuery, index: (highlight.index + step) % count });
      return true;
    }
    if ((event.key === "Tab" || (event.key === "Enter" && !event.shiftKey)) && count > 0) {
      event.preventDefault();
      const item = pickerItems[Math.min(highlight.index, count - 1)];
      if (item !== undefined) commitSlug(item.slug);
      return true;
    }
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      // A blank after the token ends it, which closes the picker.
      const followed = /\s/.test(text[slash.end] ?? "");
      placeText(followed ? text : `${text.slice(0, slash.end)} ${text.slice(slash.end)}`, slash.end + 1);
      return true;
    }
    return false;
  };

  const submit = async () => {
    const trimmed = text.trim();
    const sending = held.current;
    if ((trimmed === "" && sending.length === 0) || disabled || submittingNow.current) return;
    if (sending.length > MAX_ATTACHMENT_COUNT) {
      setError(attachmentCountMessage());
      return;
    }
    submittingNow.current = true;
    setSubmitting(true);
    try {
      await onSend(trimmed !== "" ? trimmed : buildAttachmentPrompt(sending), sending);
      changeText("");
      // Files attached while the message was on its way stay for the next one.
      setAttachments(held.current.filter((attachment) => !sending.includes(attachment)));
      setError(null);
      if (picker.current !== null) picker.current.value = "";
    } catch {
      setError(SEND_FAILED);
    } finally {
      submittingNow.current = false;
      setSubmitting(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (slash !== null && !event.nativeEvent.isComposing && handlePickerKey(event)) return;
    if (event.key === "Enter" && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void submit();
    }
  };

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const files = clipboardFiles(event);
    if (files.length === 0) return;
    event.preventDefault();
    void addFiles(files);
  };

  const onDrag = (event: DragEvent<HTMLDivElement>) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    setDragging(true);
  };

  const onDragLeave = (event: DragEvent<HTMLDivElement>) => {
    if (event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget)) return;
    setDragging(false);
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    event.preventDefault();
    setDragging(false);
    void addFiles(Array.from(event.dataTransfer.files));
  };

  const blank = text.trim() === "" && attachments.length === 0;
  const busy = disabled || submitting;

  return (
    <div className="flex flex-col gap-2">
      <ByokToolWarning />
      {attachments.length > 0 && (
        <ul aria-label="Attachments" className="flex flex-wrap gap-2">
          {attachments.map((attachment) => (
            <AttachmentChip
              key={attachment.id}
              attachment={attachment}
              onRemove={() => setAttachments(held.current.filter((a) => a.id !== attachment.id))}
            />
          ))}
        </ul>
      )}
      {error !== null && (
        <p role="alert" className="text-xs text-red-400">
          {error}
        </p>
      )}
      <ZaduviruvComposerViews onAccept={() => void submit()} />
      {slash !== null && !disabled && (
        <SkillSlashPicker query={slash.query} highlight={highlight.index} onCommit={commitSlug} />
      )}
      <div
        onClick={(event) => {
          if (event.target === event.currentTarget) field.current?.focus();
        }}
        onDragEnter={onDrag}
        onDragOver={onDrag}
        onDragLeave={onDragLeave}
        onDrop={onDrop}
        className={`relative flex items-end gap-2 rounded-xl border bg-surface-2 px-3 py-2 ${
          dragging ? "border-sky-500" : "border-neutral-800"
        }`}
      >
        {dragging && (
          <div className="pointer-events-none absolute inset-0 z-10 flex flex-col items-center justify-center rounded-xl bg-surface-2/90 text-sm">
            <span className="text-neutral-100">Drop files to attach</span>
            <span className="text-xs text-neutral-500">Images, PDFs, code — paste or drop</span>
          </div>
        )}
        <button
          type="button"
          aria-label="Attach files"
          title="Attach files"
          disabled={busy}
          onClick={() => picker.current?.click()}
          className="flex size-8 shrink-0 items-center justify-center rounded-md text-neutral-400 hover:bg-surface-3 disabled:opacity-50"
        >
          <PaperclipIcon className="size-4" />
        </button>
        <input
          ref={picker}
          type="file"
          multiple
          accept={ACCEPTED_FILES}
          hidden
          data-testid="attachment-picker"
          onChange={(event) => void addFiles(Array.from(event.target.files ?? []))}
        />
        <textarea
          ref={field}
          aria-label="Message"
          rows={1}
          value={text}
          disabled={disabled}
          placeholder={dragging ? "Drop files to attach…" : placeholder}
          onChange={(event) => {
            changeText(event.target.value);
            setCaret(event.target.selectionStart);
          }}
          onSelect={readCaret}
          onClick={readCaret}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          className="max-h-40 min-h-8 flex-1 resize-none bg-transparent py-1.5 text-sm text-neutral-100 outline-none placeholder:text-neutral-500"
        />
        <PermissionModeMenu disabled={busy} />
        <button
          type="button"
          aria-label="Send message"
          title="Send (Enter)"
          disabled={busy || blank}
          onClick={() => void submit()}
          className="flex size-8 shrink-0 items-center justify-center rounded-md bg-sky-600 text-white hover:bg-sky-500 disabled:opacity-40"
        >
          <SendIcon className="size-4" />
        </button>
      </div>
      {blank && (
        <p className="text-xs text-neutral-500">
          Drag and drop images, PDFs, or code files here. You can also paste screenshots.
        </p>
      )}
    </div>
  );
}
