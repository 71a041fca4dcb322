import type { TimelineItem } from "../../stores/timeline-store";
import { CascadeFlowCard } from "../timeline/CascadeFlowCard";
import { NoticeCard } from "../timeline/NoticeCard";
import { PlanCard } from "../timeline/PlanCard";
import { WorkflowPhaseCard } from "../timeline/WorkflowPhaseCard";
import { WorklogCard } from "../timeline/WorklogCard";
import { AssistantMessage } from "./AssistantMessage";
import { UserMessage } from "./UserMessage";

/** One timeline item. The structured kinds (workflow phases, plans, cascades, notices, work log) are drawn as cards. */
export function Message({ msg }: { msg: TimelineItem }) {
  switch (msg.kind) {
    case "user-text":
      return <UserMessage msg={msg} />;
    case "assistant-text":
      return <AssistantMessage msg={msg} />;
    case "workflow-phase":
      return <WorkflowPhaseCard item={msg} />;
    case "plan-card":
      return <PlanCard item={msg} />;
    case "cascade-flow":
      return <CascadeFlowCard item={msg} />;
    case "system-notice":
      return <NoticeCard item={msg} />;
    case "agent-worklog":
      return <WorklogCard item={msg} />;
  }
}
