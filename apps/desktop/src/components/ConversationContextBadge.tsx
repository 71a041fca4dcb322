import { ContextRing, ContextRingPopover } from "@kestrovale/shared-ui";
import { useState } from "react";

import { useContextUsage } from "../hooks/use-context-usage";
import { startNewChat } from "../lib/session/start-new-chat";
import { useSessionStore } from "../stores/session-store";

/**
 * How full the current conversation's context window is, for the composer toolbar: the ring once
 * the gateway has reported on this conversation, and its breakdown above it on a click.
 */
export function ConversationContextBadge() {
  const conversationId = useSessionStore((s) => s.conversationId);
  const usage = useContextUsage(conversationId);
  const [open, setOpen] = useState(false);
  if (usage === null) return null;
  return (
    <div className="relative flex items-center">
      <ContextRing usage={usage} onClick={() => setOpen((o) => !o)} />
      {open && (
        <div className="absolute right-0 bottom-full z-30 mb-2">
          <ContextRingPopover usage={usage} onNewChat={startNewChat} onClose={() => setOpen(false)} />
        </div>
      )}
    </div>
  );
}
