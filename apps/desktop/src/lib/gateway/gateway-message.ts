// The gateway's message vocabulary and the one way every handler reads a message.
//
// Every message is one JSON object in one text frame, named by "type". Its content travels in
// "data" (current form) or "payload" (older form); handlers read one flat record made of the
// message with that content laid over it.

/** A JSON object as received from the gateway; fields are checked where they are read. */
export type JsonObject = Record<string, unknown>;

/** An incoming message before any field is checked. */
export interface GatewayMessage extends JsonObject {
  type: string;
}

/** An outgoing message as the builders make it: content in "data", optional fields left out. */
export interface OutgoingMessage {
  type: string;
  data?: JsonObject;
  requestId?: string;
  correlationId?: string;
  [field: string]: unknown;
}

/** True for a JSON object that is not an array. */
export function isJsonObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** True for any string, the empty one included. */
export function isText(value: unknown): value is string {
  return typeof value === "string";
}

/** A text field counts only when it is a non-empty string. */
export function readText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** The strings of a list field, in order; anything but a list reads as an empty one. */
export function readTextList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter(isText) : [];
}

/** A number field counts only when it is finite. */
export function readNumber(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/** A received value is a message only when it is an object with a string "type". */
export function isGatewayMessage(value: unknown): value is GatewayMessage {
  return isJsonObject(value) && typeof value.type === "string";
}

/**
 * The flat record a handler reads: the message with the fields of "payload" laid over it when
 * that is an object, else with the fields of "data" when that is an object, else the message.
 * Only one inner record is merged, and its fields win over top-level fields of the same name.
 */
export function resolveGatewayPayload(message: JsonObject): JsonObject {
  if (isJsonObject(message.payload)) return { ...message, ...message.payload };
  if (isJsonObject(message.data)) return { ...message, ...message.data };
  return message;
}

/** Every message type the desktop sends (the hello is written by the native client). */
export const OUTGOING_MESSAGE_TYPES: readonly string[] = [
  // accounts and keys
  "ai.preflight.estimate.request",
  "ai.zaduviruv.savings.request",
  "api_keys.delete",
  "api_keys.discover_models",
  "api_keys.list",
  "api_keys.store",
  "api_keys.storeMultiField",
  "byok.model.verify",
  // agent session
  "ai.plan.accept",
  "ai.plan.cancel",
  "ai.plan.generate",
  "ai.plan.list",
  "ai.plan.modify",
  "ai.plan.reject",
  "ai_chat_stream",
  "background.agent.accept",
  "background.agent.approve.tool",
  "background.agent.artifacts",
  "background.agent.cancel",
  "background.agent.list",
  "background.agent.logs",
  "background.agent.pause",
  "background.agent.plan.approve",
  "background.agent.plan.reject",
  "background.agent.resume",
  "background.agent.revert",
  "background.agent.spawn",
  "background.agent.status",
  "background.agent.steer",
  "background.agent.timeline",
  "cascade.flow.cancel",
  "cascade.flow.create",
  "cascade.flow.query",
  "cascade.flow.start",
  "cascade.flow.status",
  "cascade.step.approve",
  "cascade.step.recover",
  "cascade.step.reject",
  "cascade_snapshot_request",
  "conversation_history_response",
  "conversation_response",
  "hello",
  "mode.create",
  "mode.delete",
  "mode.generate",
  "mode.generate.cancel",
  "mode.generate.confirm",
  "mode.import",
  "mode.list",
  "mode.share",
  "mode.switch",
  "mode.update",
  "plan_snapshot_request",
  "set_active_conversation",
  // agent session
  "ai.plan.discarded",
  // tool execution
  "command_execution_result",
  "terminal_operation_response",
  "tool.batch.approval.decision",
  "tool_approval_decision",
  "tool_call_progress",
  "tool_call_response",
  // workspace, git and checkpoints
  "checkpoint.create",
  "checkpoint.delete",
  "checkpoint.list",
  "checkpoint.rename",
  "checkpoint.revert",
  "file_content",
  "git.status.result",
  "todo.fixCancel",
  "todo.fixRequest",
  "todo.sync",
  "workspace.checkpoint.create.result",
  "workspace.checkpoint.restore.apply.result",
  "workspace.checkpoint.restore.preview.result",
  "workspace.worktree.create.result",
  "workspace.worktree.remove.result",
  // workspace, git and checkpoints
  "file_list",
  // preview
  "preview:scan_result",
  "preview:tunnel_progress",
  "preview:tunnel_result",
  // MCP servers
  "mcp.custom.add",
  "mcp.server.catalog",
  "mcp.server.status",
  "mcp.tool.result",
  "mcp_discovery.get_available",
  "mcp_discovery.get_installed",
  "mcp_discovery.install",
  "mcp_discovery.toggle_server",
  "mcp_discovery.uninstall",
];

/** Every message type the desktop knows from the gateway; any other type is ignored. */
export const INCOMING_MESSAGE_TYPES: readonly string[] = [
  // accounts and keys
  "ai.preflight.estimate.error",
  "ai.preflight.estimate.result",
  "ai.zaduviruv.hardcap.hit",
  "ai.zaduviruv.hardcap.state",
  "ai.zaduviruv.savings.result",
  "api.keys.error",
  "api_keys.delete.response",
  "api_keys.discover_models.response",
  "api_keys.error",
  "api_keys.list.response",
  "api_keys.store.response",
  "balance_error",
  "balance_info",
  "balance_warning",
  "byok.model.verify.result",
  "cost.warning",
  "quota.exhausted",
  "quota.status",
  "user.preferences.update",
  // agent session
  "agent.worklog",
  "agent.workunit.created",
  "agent.workunit.timeline.appended",
  "agent.workunit.updated",
  "agent_error",
  "agent_progress",
  "agent_response",
  "ai.activity.update",
  "ai.brainstorm.approach",
  "ai.brainstorm.question",
  "ai.plan.accepted",
  "ai.plan.cancelled",
  "ai.plan.chat_answer",
  "ai.plan.complete",
  "ai.plan.error",
  "ai.plan.generated",
  "ai.plan.modified",
  "ai.plan.rejected",
  "ai.plan.started",
  "ai.plan.step.complete",
  "ai.plan.step.error",
  "ai.plan.step.start",
  "ai.plan.thinking",
  "ai.stream.chunk",
  "ai.stream.complete",
  "ai.stream.error",
  "ai.stream.start",
  "ai.tdd.phase",
  "ai.verification.result",
  "auth.error",
  "background.agent.approval.required",
  "background.agent.cancelled",
  "background.agent.completed",
  "background.agent.failed",
  "background.agent.paused",
  "background.agent.plan.ready",
  "background.agent.progress",
  "background.agent.resumed",
  "background_agent_error",
  "background_agent_response",
  "cascade.flow.cancelled",
  "cascade.flow.completed",
  "cascade.flow.created",
  "cascade.flow.query.response",
  "cascade.flow.started",
  "cascade.flow.status.response",
  "cascade.step.approval_required",
  "cascade.step.approved",
  "cascade.step.completed",
  "cascade.step.failed",
  "cascade.step.recovery_required",
  "cascade.step.rejected",
  "cascade.step.started",
  "cascade_snapshot_error",
  "cascade_snapshot_response",
  "cloud.agent.cancelled",
  "cloud.agent.completed",
  "cloud.agent.failed",
  "cloud.agent.progress",
  "cloud.agent.spawned",
  "cloud_agent_error",
  "cloud_agent_response",
  "context.usage.update",
  "conversation_created",
  "custom_modes_response",
  "debug.error",
  "debug.fixApplied",
  "debug.hypotheses",
  "debug.thinking",
  "error",
  "get_conversation",
  "get_conversation_history",
  "hello_ack",
  "mode.generated",
  "mode_error",
  "plan_snapshot_error",
  "plan_snapshot_response",
  "queue.position",
  "queue.processing",
  "stream_complete",
  "stream_error",
  "stream_start",
  "stream_token",
  "sync_conversation_message",
  "user_message",
  // agent session
  "ai.plan.discarded",
  // tool execution
  "ai.stream.tool.complete",
  "ai.stream.tool.start",
  "approval.session.created",
  "approval.session.expired",
  "approval.session.resolved",
  "approval.session.updated",
  "execute_mobile_command",
  "guardian.tool.classified",
  "terminal_operation_request",
  "tool.batch.approval.required",
  "tool.batch.approval.resolved",
  "tool_approval_required",
  "tool_approval_resolved",
  "tool_approval_updated",
  "tool_call_cancel",
  "tool_call_request",
  "tool_execution_completed",
  "tool_execution_error",
  "tool_execution_started",
  "tool_execution_status",
  "turbo_mode.auto_approved",
  "turbo_mode.blocked",
  "turbo_mode.config_updated",
  "turbo_mode.status",
  "turbo_mode_error",
  // workspace, git and checkpoints
  "checkpoint.created",
  "checkpoint.deleted",
  "checkpoint.error",
  "checkpoint.list.response",
  "checkpoint.renamed",
  "checkpoint.reverted",
  "file_read",
  "fs:list_directory",
  "fs:read_file",
  "git.status",
  "read_file",
  "todo.categorized",
  "todo.error",
  "todo.fixComplete",
  "todo.fixStarted",
  "todo.list",
  "workspace.checkpoint.create",
  "workspace.checkpoint.restore.apply",
  "workspace.checkpoint.restore.preview",
  "workspace.worktree.create",
  "workspace.worktree.remove",
  // workspace, git and checkpoints
  "file_list",
  // skills library
  "library.registry.refreshed",
  "library.skill.installed",
  "library.skill.removed",
  "library.skill.updated",
  // preview
  "preview:scan",
  "preview:start_tunnel",
  "preview:stop_all",
  "preview:stop_tunnel",
  // MCP servers
  "mcp.custom.added",
  "mcp.server.catalog_updated",
  "mcp.server.start",
  "mcp.server.status_update",
  "mcp.server.stop",
  "mcp.tool.execute",
  "user_settings_error",
  "user_settings_response",
];
