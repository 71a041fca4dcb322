import { afterEach, describe, expect, it } from "vitest";

import { useApprovalStore, type SingleApproval } from "./approval-store";

afterEach(() => useApprovalStore.getState().reset());

const single = (fields: Partial<SingleApproval> = {}): SingleApproval => ({
  kind: "single",
  id: "run1",
  toolRunId: "run1",
  approvalSessionId: "sess1",
  source: "gateway",
  toolName: "create_file",
  summary: "create_file",
  conversationId: "c1",
  requestedAt: 1,
  ...fields,
});

describe("approval store", () => {
  it("merges the same approval announced twice and resolves it by any of its ids", () => {
    const store = useApprovalStore.getState();
    store.upsertPending(single());
    store.upsertPending(single({ id: "sess1", summary: "new summary", state: undefined }));
    expect(useApprovalStore.getState().pending).toMatchObject([
      { id: "sess1", summary: "new summary", state: "pending" },
    ]);

    store.resolve("run1", "approved", { conversationId: "c1" });
    expect(useApprovalStore.getState().pending).toEqual([]);
    expect(useApprovalStore.getState().resolved).toMatchObject([
      { id: "sess1", toolRunId: "run1", approvalSessionId: "sess1", conversationId: "c1", decision: "approved" },
    ]);
  });

  it("records a resolution without a pending entry once per id and scope", () => {
    const store = useApprovalStore.getState();
    store.resolve("r9", "rejected", { conversationId: "c1" });
    store.resolve("r9", "approved", { conversationId: "c1" });
    store.resolve("r9", "approved", { conversationId: "c2", targetSession: "t" });
    expect(useApprovalStore.getState().resolved.map((r) => [r.conversationId, r.targetSession, r.decision])).toEqual([
      ["c1", null, "rejected"],
      ["c2", "t", "approved"],
    ]);
  });

  it("leaves a pending entry of another scope in place", () => {
    const store = useApprovalStore.getState();
    store.upsertPending(single({ targetSession: "t1" }));
    store.resolve("run1", "approved", { conversationId: "c1", targetSession: "t2" });
    expect(useApprovalStore.getState().pending).toHaveLength(1);
    expect(store.forConversation("c1").resolved).toHaveLength(1);
  });
});
