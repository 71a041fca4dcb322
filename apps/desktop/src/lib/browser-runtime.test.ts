import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useBrowserAutomationStore } from "../stores/browser-automation-store";
import { useSessionStore } from "../stores/session-store";
import { installFakeBridge, type FakeBridge } from "../test/fake-bridge";
import { executeBrowserTool } from "./browser-runtime";
import { handleToolCallRequest, resetToolCallExecutions, type ToolCallRequest } from "./tool-executor";

type Answers = Record<string, (args: Record<string, unknown>) => unknown>;

let bridge: FakeBridge;
let answers: Answers;

beforeEach(() => {
  answers = {};
  bridge = installFakeBridge((cmd, args) => {
    const answer = answers[cmd];
    if (answer === undefined) throw new Error(`unexpected command ${cmd}`);
    return answer(args);
  });
  useSessionStore.setState({ workspace: { path: "/work/app", name: "app" }, permissionMode: "auto_run" });
  vi.spyOn(console, "info").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
  resetToolCallExecutions();
  useSessionStore.getState().reset();
  useBrowserAutomationStore.getState().reset();
});

function request(tool: string, args: Record<string, unknown> = {}, requestId = "r1"): ToolCallRequest {
  return { type: "tool_call_request", tool, args, requestId, preApproved: false, conversationId: "conv-1" };
}

/** Runs the call the whole way through the tool road, with this runner as the browser branch. */
const run = (call: ToolCallRequest) => handleToolCallRequest(call, { executeBrowserTool });

const commands = () => bridge.calls.filter((c) => c.cmd.startsWith("browser_"));
const entries = () => useBrowserAutomationStore.getState().sessions;

describe("the browser branch of the tool road", () => {
  it("opens a session, answers only its id with the routing fields, and promotes the pending entry", async () => {
    answers.browser_create_session = () => ({
      success: true,
      result: { sessionId: "desktop-browser-3", url: "u", title: "t" },
    });

    const response = await run({ ...request("browser_open", { url: "file:///f.html" }), targetSession: "rt-1" });

    expect(commands()).toEqual([{ cmd: "browser_create_session", args: { args: { url: "file:///f.html" } } }]);
    expect(response).toEqual({
      type: "tool_call_response",
      requestId: "r1",
      success: true,
      result: { sessionId: "desktop-browser-3" },
      conversationId: "conv-1",
      targetSession: "rt-1",
    });
    expect(entries()).toMatchObject([
      {
        id: "desktop-browser-3",
        conversationId: "conv-1",
        targetSession: "rt-1",
        status: "active",
        url: "file:///f.html",
        title: null,
        actions: [{ id: "r1", kind: "eval", summary: "browser_open", status: "succeeded" }],
      },
    ]);
  });

  it("answers another browser_ name as unsupported without a native call", async () => {
    // The permission modes refuse a tool the catalogue does not classify unless the user saw it.
    useSessionStore.setState({ permissionMode: "ask" });
    const response = await run({ ...request("browser_scroll", { sessionId: "s" }), preApproved: true });
    expect(response).toMatchObject({ success: false, error: "unsupported desktop browser tool: browser_scroll" });
    expect(commands()).toEqual([]);
  });

  it("passes the tool's arguments unchanged and shapes each command's result", async () => {
    const cases: [string, Record<string, unknown>, string, unknown, unknown][] = [
      [
        "browser_navigate",
        { sessionId: "s", url: "https://a.test" },
        "browser_navigate",
        { title: "A", url: "https://a.test/", status: 200 },
        { title: "A", url: "https://a.test/" },
      ],
      ["browser_click", { sessionId: "s", selector: "#go" }, "browser_click", { x: 1 }, { clicked: true }],
      ["browser_type", { sessionId: "s", selector: "#q", text: "hi" }, "browser_type", null, { typed: true }],
      [
        "browser_get_elements",
        { sessionId: "s", goal: "login" },
        "browser_get_elements",
        { elements: "none" },
        { elements: [], suggestions: [] },
      ],
      [
        "browser_get_elements",
        { sessionId: "s" },
        "browser_get_elements",
        { elements: [{ selector: "#go" }], suggestions: ["x"] },
        { elements: [{ selector: "#go" }], suggestions: ["x"] },
      ],
      ["browser_close", { sessionId: "s" }, "browser_close_session", null, { closed: true }],
      ["browser_close_session", { sessionId: "s" }, "browser_close_session", null, { closed: true }],
      [
        "browser_screenshot",
        { sessionId: "s", fullPage: false },
        "browser_screenshot",
        { screenshot: "png64", title: "T", extra: 1 },
        { screenshot: "png64", title: "T" },
      ],
      [
        "web_screenshot",
        { sessionId: "s", url: "https://a.test" },
        "browser_screenshot",
        { screenshot: "png64", dimensions: { width: 1, height: 2 }, title: "T", url: "u" },
        { screenshot: "png64", dimensions: { width: 1, height: 2 }, title: "T", url: "u" },
      ],
    ];
    for (const [tool, args, command, result, shaped] of cases) {
      bridge.calls.length = 0;
      answers[command] = () => ({ success: true, result });
      const response = await executeBrowserTool(request(tool, args, `r-${tool}`), "/work/app");
      expect(commands(), tool).toEqual([{ cmd: command, args: { args } }]);
      expect(response, tool).toEqual({
        type: "tool_call_response",
        requestId: `r-${tool}`,
        success: true,
        result: shaped,
      });
    }
    // Every call named the session "s": one entry, which stays active after the close.
    expect(entries().map((e) => [e.id, e.status, e.actions.length])).toEqual([["s", "active", cases.length]]);
  });

  it("records a failed answer in the action and the entry, with a fallback when it carries no error", async () => {
    answers.browser_navigate = () => ({ success: false, error: "" });
    answers.browser_click = () => ({ success: false, error: "element not found: #go" });

    const navigate = await run(request("browser_navigate", { sessionId: "s", url: "https://a.test" }, "n1"));
    expect(navigate).toMatchObject({ success: false, error: "desktop browser command failed" });
    const click = await run(request("browser_click", { sessionId: "s", selector: "#go" }, "c1"));
    expect(click).toMatchObject({ success: false, error: "element not found: #go" });

    expect(entries()).toMatchObject([
      {
        id: "s",
        status: "failed",
        failureReason: "element not found: #go",
        actions: [
          { id: "n1", kind: "navigate", summary: "https://a.test", status: "failed" },
          { id: "c1", kind: "click", summary: "#go", status: "failed", failureReason: "element not found: #go" },
        ],
      },
    ]);
  });

  it("leaves the entry and its action running when the command call is rejected", async () => {
    answers.browser_type = () => {
      throw "invalid args `args` for command `browser_type`: missing field `text`";
    };
    const response = await run(request("browser_type", { sessionId: "s", selector: "#q" }));
    expect(response.error).toBe(
      "desktop browser runtime failed: invalid args `args` for command `browser_type`: missing field `text`",
    );
    expect(entries()).toMatchObject([{ id: "s", status: "action-running", actions: [{ status: "running" }] }]);
  });
});

describe("a web screenshot without a session", () => {
  const URL = "https://example.test/page";

  it("needs a url", async () => {
    const response = await run(request("web_screenshot"));
    expect(response).toMatchObject({
      success: false,
      error: "web_screenshot requires url when no browser session exists",
    });
    expect(commands()).toEqual([]);
  });

  it("opens a headless session, screenshots the whole page and closes it, whether the screenshot works or not", async () => {
    const cases: [string, unknown, Record<string, unknown>, string][] = [
      [
        "works",
        { success: true, result: { screenshot: "png64", url: URL } },
        { success: true, result: { screenshot: "png64", url: URL } },
        "completed",
      ],
      ["fails", { success: false }, { success: false, error: "desktop browser screenshot failed" }, "failed"],
    ];
    for (const [name, shot, outcome, status] of cases) {
      bridge.calls.length = 0;
      answers.browser_create_session = () => ({ success: true, result: { sessionId: `b-${name}`, url: URL } });
      answers.browser_screenshot = () => shot;
      answers.browser_close_session = () => ({ success: false, error: "already gone" });

      const response = await run(request("web_screenshot", { url: URL }, `shot-${name}`));

      expect(response, name).toMatchObject(outcome);
      expect(commands(), name).toEqual([
        { cmd: "browser_create_session", args: { args: { url: URL, headless: true, browserType: "chromium" } } },
        { cmd: "browser_screenshot", args: { args: { sessionId: `b-${name}`, fullPage: true } } },
        { cmd: "browser_close_session", args: { args: { sessionId: `b-${name}` } } },
      ]);
      expect(
        entries().find((e) => e.id === `b-${name}`),
        name,
      ).toMatchObject({
        status,
        url: URL,
        actions: [{ id: `shot-${name}`, kind: "screenshot", summary: URL }],
      });
    }
  });

  it("reports a session that does not start, or starts without an id, and takes no screenshot", async () => {
    // The entry stays pending; one that never got an id is left as it was.
    const cases: [unknown, string, string][] = [
      [{ success: false }, "desktop browser session failed to start", "failed"],
      [{ success: false, error: "no Chromium-family browser found" }, "no Chromium-family browser found", "failed"],
      [{ success: true, result: { url: URL } }, "desktop browser session did not return a sessionId", "action-running"],
    ];
    for (const [created, error, status] of cases) {
      bridge.calls.length = 0;
      answers.browser_create_session = () => created;
      const response = await run(request("web_screenshot", { url: URL, browserType: "edge", fullPage: false }));
      expect(response).toMatchObject({ success: false, error });
      expect(commands()).toEqual([
        { cmd: "browser_create_session", args: { args: { url: URL, headless: true, browserType: "edge" } } },
      ]);
      expect(entries()).toMatchObject([{ id: "pending-r1", status }]);
    }
  });

  it("screenshots a named session and closes nothing", async () => {
    answers.browser_screenshot = () => ({ success: true, result: { screenshot: "png64" } });
    const response = await run(request("web_screenshot", { sessionId: "s", url: URL }));
    expect(response).toMatchObject({ success: true, result: { screenshot: "png64" } });
    expect(commands()).toEqual([{ cmd: "browser_screenshot", args: { args: { sessionId: "s", url: URL } } }]);
    expect(entries()).toMatchObject([{ id: "s", status: "active" }]);
  });
});
