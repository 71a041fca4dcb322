import type { TimelineItem } from "../../stores/timeline-store";
import { AssistantMessage } from "./AssistantMessage";
import { UserMessage } from "./UserMessage";

/** One timeline item. The structured kinds (workflow phases, plans, cascades, notices, work log) are drawn as cards. */
export function Message({ msg }: { msg: TimelineItem }) {
  switch (msg.kind) {
    case "user-text":
      return <UserMessage msg={msg} />;
    case "assistant-text":
      return <AssistantMessage msg={msg} />;
    default:
      return null;
  }
}
