import { useSendMessage } from "../../hooks/use-send-message";
import { InputBar } from "../InputBar";
import { ChatApprovalStrip } from "./ChatApprovalStrip";
import { ModeSwitcher } from "./ModeSwitcher";

/**
 * The chat view until the chat pane with its message list exists: the approval strip on top, and
 * the mode switcher and input bar at the bottom, sending through the chat sender.
 */
export function ChatViewStandIn() {
  const send = useSendMessage();
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ChatApprovalStrip />
      <div className="min-h-0 flex-1" />
      <div className="flex shrink-0 flex-col gap-2 border-t border-neutral-900 px-4 py-3">
        <ModeSwitcher />
        <InputBar onSend={send} />
      </div>
    </div>
  );
}
