import { ScreenPlaceholder } from "../app/ScreenPlaceholder";
import { ChatApprovalStrip } from "./ChatApprovalStrip";
import { PermissionModeMenu } from "./PermissionModeMenu";

/**
 * The chat view until the chat pane with its message list and input bar exists: the approval
 * strip on top, and the permission-mode menu where the input bar will stand.
 */
export function ChatViewStandIn() {
  return (
    <div className="flex h-full min-h-0 flex-col">
      <ChatApprovalStrip />
      <div className="min-h-0 flex-1">
        <ScreenPlaceholder name="Chat" />
      </div>
      <div className="flex shrink-0 justify-end border-t border-neutral-900 px-4 py-2">
        <PermissionModeMenu />
      </div>
    </div>
  );
}
