import "./context-ring.css";

import {
  formatTokens,
  omittedNote,
  policyLine,
  SEGMENT_LABELS,
  SEGMENT_OPACITY,
  SEGMENT_ORDER,
  type ContextUsage,
} from "./context-usage";

export interface ContextRingPopoverProps {
  usage: ContextUsage;
  onNewChat: () => void;
  onClose: () => void;
}

/**
 * The breakdown of the context window: totals, the request policy, the tokens of each part and a
 * way out into a new chat. It handles no key and no outside click: its host places and closes it.
 */
export function ContextRingPopover({ usage, onNewChat, onClose }: ContextRingPopoverProps) {
  const policy = policyLine(usage.policy);
  const omitted = omittedNote(usage.policy);
  return (
    <div role="dialog" aria-label="Context window breakdown" className="kv-context-popover">
      <div className="kv-context-popover__header">
        <h2 className="kv-context-popover__title">Context window</h2>
        <button type="button" aria-label="Close" onClick={onClose} className="kv-context-popover__close">
          ×
        </button>
      </div>
      <div>
        {formatTokens(usage.usedTokens)} / {formatTokens(usage.budgetTokens)} · {usage.percent}% · {usage.model}
      </div>
      {policy !== null && <div className="kv-context-popover__policy">{policy}</div>}
      <ul className="kv-context-popover__segments">
        {SEGMENT_ORDER.map((segment) => (
          <li key={segment} className="kv-context-popover__segment">
            <span
              aria-hidden="true"
              className="kv-context-popover__dot"
              style={{ opacity: SEGMENT_OPACITY[segment] }}
            />
            <span className="kv-context-popover__segment-label">{SEGMENT_LABELS[segment]}</span>
            <span>{formatTokens(usage.segments[segment])}</span>
          </li>
        ))}
      </ul>
      {omitted !== null && <div className="kv-context-popover__note">{omitted}</div>}
      <button
        type="button"
        className="kv-context-popover__new-chat"
        onClick={() => {
          onNewChat();
          onClose();
        }}
      >
        Start a new chat
      </button>
    </div>
  );
}
