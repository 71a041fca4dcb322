import type { AssistantTextItem } from "../../stores/timeline-store";
import { MarkdownRenderer } from "../MarkdownRenderer";
import { MessageToolbar } from "./MessageToolbar";
import { RouteBadge } from "./RouteBadge";

function StreamingCaret() {
  return (
    <span
      role="img"
      aria-label="streaming"
      className="inline-block h-4 w-2 animate-pulse rounded-[2px] bg-amber-400 motion-reduce:animate-none"
    />
  );
}

/** An answer of the agent: streamed Markdown with a caret, then the route badge once complete. */
export function AssistantMessage({ msg }: { msg: AssistantTextItem }) {
  // The live work trailer and rail of the running turn go above the streamed text.
  if (msg.streaming && msg.content === "") {
    return (
      <div className="flex">
        <StreamingCaret />
      </div>
    );
  }
  return (
    <div className="group flex max-w-[72ch] flex-col gap-1.5">
      <MarkdownRenderer>{msg.content}</MarkdownRenderer>
      {msg.streaming ? (
        <StreamingCaret />
      ) : (
        <>
          <RouteBadge routing={msg.routing} />
          <MessageToolbar text={msg.content} align="start" />
        </>
      )}
    </div>
  );
}
