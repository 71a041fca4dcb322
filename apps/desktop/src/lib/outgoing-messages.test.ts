import { describe, expect, it } from "vitest";

import {
  buildCascadeCreate,
  buildCascadeRejectStep,
  buildChatStream,
  buildCheckpointList,
  buildPlanAccept,
  buildPlanGenerate,
} from "./outgoing-messages";

const serialised = (record: { data: object }) => JSON.parse(JSON.stringify(record.data)) as Record<string, unknown>;

describe("buildChatStream", () => {
  it("writes its fields in order and leaves out what was not given, never null", () => {
    const record = buildChatStream({ message: "hi", conversationId: "c", messageId: "m" });
    expect(record.type).toBe("ai_chat_stream");
    expect(Object.keys(record.data)).toEqual([
      "requestId",
      "message",
      "text",
      "conversationId",
      "context",
      "mode",
      "surfaceMode",
      "executionRoute",
      "workflowPhase",
      "runtimeExecutionMode",
      "planModeActive",
      "messageId",
      "timestamp",
    ]);
    expect(record.data).toMatchObject({
      requestId: "m",
      message: "hi",
      text: "hi",
      conversationId: "c",
      context: {},
      mode: "aiChat",
      surfaceMode: "chat",
      executionRoute: "FAST",
      workflowPhase: "analyze",
      runtimeExecutionMode: "interactive",
      planModeActive: false,
      messageId: "m",
    });
    expect(Object.values(record.data)).not.toContain(null);
    expect(new Date(record.data.timestamp as string).toISOString()).toBe(record.data.timestamp);
  });

  it("places every optional field and the key signal last when all are given", () => {
    const record = buildChatStream({
      message: "hi",
      conversationId: "c",
      requestId: "r",
      targetSession: "t",
      workspaceId: "desktop:/w",
      workspaceRoot: "/w",
      model: "mo",
      provider: "p",
      images: [],
      history: [],
      modeId: "md",
      permissionMode: "ask",
      files: [{ path: "a", content: "b" }],
      selectedWorkspaceContext: {},
      mode: "plan",
      invokedSkills: ["s"],
      conversationLocale: "de",
      byokRouting: { usageMode: "BYOK", byok: { enabled: true, provider: "openai" } },
    });
    expect(Object.keys(record.data)).toEqual([
      "requestId",
      "message",
      "text",
      "conversationId",
      "targetSession",
      "workspaceId",
      "workspaceRoot",
      "model",
      "provider",
      "images",
      "history",
      "modeId",
      "permissionMode",
      "context",
      "mode",
      "surfaceMode",
      "executionRoute",
      "workflowPhase",
      "runtimeExecutionMode",
      "planModeActive",
      "messageId",
      "timestamp",
      "invokedSkills",
      "conversationLocale",
      "usageMode",
      "byok",
    ]);
    expect(record.data).toMatchObject({
      messageId: "r",
      planModeActive: true,
      executionRoute: "ARCHITECT",
      workflowPhase: "plan",
      context: { workspaceRoot: "/w", files: [{ path: "a", content: "b" }], selectedWorkspaceContext: {} },
    });
  });

  it("sends no key fields outside bring-your-own-key mode or without a signal", () => {
    for (const byokRouting of [
      { usageMode: "SAAS" as const, byok: { enabled: true as const, provider: "openai" } },
      { usageMode: "BYOK" as const },
    ]) {
      const data = buildChatStream({ message: "hi", conversationId: "c", byokRouting }).data;
      expect(data).not.toHaveProperty("usageMode");
      expect(data).not.toHaveProperty("byok");
      expect(data.requestId).toBe(data.messageId);
    }
  });
});

describe("other builders", () => {
  it("leaves a plan request's context out when there is nothing to put in it", () => {
    expect(buildPlanGenerate({ prompt: "p", conversationId: "c" }).data).not.toHaveProperty("context");
    expect(buildPlanGenerate({ prompt: "p", conversationId: "c", workspaceRoot: "/w" }).data.context).toEqual({
      workspaceRoot: "/w",
    });
  });

  it.each([
    [buildCascadeRejectStep("f", "s", ""), { flowId: "f", stepId: "s" }],
    [buildCheckpointList("desktop:/w", { limit: 0 }), { workspaceId: "desktop:/w", limit: 0 }],
    [
      buildPlanAccept("p1", { conversationId: "", targetSession: "r1" }),
      {
        planId: "p1",
        targetSession: "r1",
        surfaceMode: "plan",
        executionRoute: "ARCHITECT",
        workflowPhase: "plan",
        runtimeExecutionMode: "interactive",
        planModeActive: true,
      },
    ],
    [
      buildCascadeCreate({ prompt: "go", images: [{ id: "i" }] }),
      {
        prompt: "go",
        context: { images: [{ id: "i" }] },
        images: [{ id: "i" }],
        surfaceMode: "cascade",
        executionRoute: "BUILD",
        workflowPhase: "execute",
        runtimeExecutionMode: "interactive",
      },
    ],
  ])("%#: sends exactly the given fields", (record, data) => {
    expect(serialised(record)).toStrictEqual(data);
  });
});
