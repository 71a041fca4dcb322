import { useLingui } from "@lingui/react/macro";

import type { AssistantTextItem } from "../../stores/timeline-store";
import { LiveWorkRail, LiveWorkTrailer } from "../live-work/LiveWork";
import { MarkdownRenderer } from "../MarkdownRenderer";
import { MessageToolbar } from "./MessageToolbar";
import { RouteBadge } from "./RouteBadge";

function StreamingCaret() {
  const { t } = useLingui();
  return (
    <span
      role="img"
      aria-label={t`streaming`}
      className="inline-block h-4 w-2 animate-pulse rounded-[2px] bg-amber-400 motion-reduce:animate-none"
    />
  );
}

/** An answer of the agent: streamed Markdown with a caret, then the route badge once complete. */
export function AssistantMessage({ msg }: { msg: AssistantTextItem }) {
  // Before the first words the trailer shows what the agent is doing; then a rail sits above the text.
  if (msg.streaming && msg.content === "") {
    return <LiveWorkTrailer startedAt={msg.ts} />;
  }
  return (
    <div className="group flex max-w-[72ch] flex-col gap-1.5">
      {msg.streaming && <LiveWorkRail startedAt={msg.ts} />}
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
