import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { handleByokRpcEvent } from "../../lib/byok-rpc";
import { installFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { useAuthStore } from "../../stores/auth-store";
import { useByokStore } from "../../stores/byok-store";
import type { User } from "../../types/user";
import { ByokPanel, formatHealthAge, parseHeadersInput } from "./ByokPanel";

type Reply = { data: unknown } | { error: string } | "hold";
let replies: Record<string, (data: Record<string, unknown>) => Reply>;
let bridge: FakeBridge;

const sentKeyRequests = () =>
  bridge.calls
    .filter((c) => c.cmd === "ws_send")
    .map((c) => JSON.parse((c.args as { json: string }).json) as { type: string; data?: Record<string, unknown> });
const sentTypes = () => sentKeyRequests().map((m) => m.type);

beforeEach(() => {
  replies = {};
  bridge = installFakeBridge((cmd, args) => {
    if (cmd === "update_usage_mode") return null;
    if (cmd !== "ws_send") return null;
    const message = JSON.parse(args.json as string) as {
      type: string;
      requestId: string;
      data?: Record<string, unknown>;
    };
    const reply = replies[message.type]?.(message.data ?? {}) ?? { data: { success: true } };
    if (reply === "hold") return null;
    setTimeout(() => {
      if ("error" in reply)
        handleByokRpcEvent({ type: "error", requestId: message.requestId, error: { message: reply.error } });
      else handleByokRpcEvent({ type: `${message.type}.response`, requestId: message.requestId, data: reply.data });
    }, 0);
    return null;
  });
  useAuthStore.getState().setSession({ accessToken: "tok", user: { id: "u1" } as User });
  useByokStore.setState({ hydrated: true, usageMode: "BYOK", activeProvider: null, configs: {}, modelHealth: {} });
});

afterEach(() => {
  vi.useRealTimers();
  useAuthStore.getState().reset();
  useByokStore.getState().reset();
});

const openTab = (label: string) => fireEvent.click(screen.getByRole("tab", { name: new RegExp(`^${label}`) }));

describe("helpers", () => {
  it.each([
    ["", undefined],
    ["  ", undefined],
    ["{}", undefined],
    ['{"X-A":"1"}', { "X-A": "1" }],
    ["[1]", null],
    ['{"X-A":1}', null],
    ['{" ":"v"}', null],
    ["{", null],
    ["null", null],
  ])("reads headers %j as %j", (text, want) => {
    expect(parseHeadersInput(text)).toEqual(want);
  });

  it.each([
    [4_000, "4s ago"],
    [59_400, "59s ago"],
    [61 * 60_000, "1h ago"],
    [5 * 60_000, "5m ago"],
    [3 * 3_600_000, "3h ago"],
  ])("writes the age of %d ms as %s", (ms, want) => {
    expect(formatHealthAge(ms)).toBe(want);
  });
});

describe("ByokPanel", () => {
  it("refuses headers that are not an object of texts and saves nothing", () => {
    render(<ByokPanel />);
    openTab("Groq");
    fireEvent.change(screen.getByLabelText("Custom headers (JSON)"), { target: { value: "[1]" } });
    fireEvent.click(screen.getByRole("button", { name: "Save advanced config" }));
    expect(screen.getByRole("alert")).toHaveTextContent('Custom headers must be valid JSON: {"X-Header":"value"}');
    expect(useByokStore.getState().configs.groq).toBeUndefined();
  });

  it("saves a key, activates the provider, discovers and selects the first model, and empties the key field", async () => {
    replies["api_keys.store"] = () => ({ data: { success: true, provider: "groq", masked: "gsk-…test" } });
    replies["api_keys.discover_models"] = () => ({ data: { models: [{ id: "llama-3" }, { id: "mixtral" }] } });
    render(<ByokPanel />);
    openTab("Groq");
    const keyField = screen.getByLabelText("API key for Groq");
    expect(keyField).toHaveAttribute("type", "password");
    fireEvent.change(keyField, { target: { value: "  gsk-test  " } });
    fireEvent.click(screen.getByRole("button", { name: "Save key" }));
    await waitFor(() => expect(useByokStore.getState().configs.groq?.model).toBe("llama-3"));
    expect(sentTypes()).toEqual(["api_keys.store", "api_keys.discover_models"]);
    expect(sentKeyRequests()[0]?.data).toEqual({ provider: "groq", apiKey: "gsk-test" });
    expect(useByokStore.getState()).toMatchObject({ activeProvider: "groq" });
    expect(useByokStore.getState().configs.groq).toMatchObject({ hasKey: true, masked: "gsk-…test" });
    expect(screen.getByLabelText("API key for Groq")).toHaveValue("");
    expect(screen.getByLabelText("BYOK model for Groq")).toHaveValue("llama-3");
    expect(screen.getByText(/^Configured · gsk-…test · stored encrypted/)).toBeInTheDocument();
    expect(JSON.stringify(localStorage)).not.toContain("gsk-test");
  });

  it("sends one model test for two quick clicks, and shows the result", async () => {
    useByokStore.getState().markKeyStored("groq", "gsk-…x");
    useByokStore.getState().setActiveProvider("groq");
    useByokStore.getState().setProviderConfig("groq", { model: "llama-3", discoveredModels: ["llama-3"] });
    replies["byok.model.verify"] = () => "hold";
    render(<ByokPanel />);
    const test = screen.getByRole("button", { name: "Test" });
    fireEvent.click(test);
    fireEvent.click(test);
    await act(async () => {});
    expect(sentTypes().filter((t) => t === "byok.model.verify")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Testing…" })).toBeDisabled();
  });

  it("marks a result older than an hour as Stale and warns about a failed model of the active provider", () => {
    useByokStore.getState().markKeyStored("groq");
    useByokStore.getState().setActiveProvider("groq");
    useByokStore.getState().setProviderConfig("groq", { model: "llama-3" });
    useByokStore.getState().setModelHealth("groq", "llama-3", {
      status: "error",
      statusCode: 502,
      message: "upstream down",
      lastChecked: Date.now() - 61 * 60_000,
    });
    render(<ByokPanel />);
    expect(screen.getByText("? Stale")).toBeInTheDocument();
    expect(screen.getByText("tested 1h ago")).toBeInTheDocument();
    expect(screen.getByText("· HTTP 502")).toBeInTheDocument();
    const warning = screen.getAllByRole("alert").find((a) => a.textContent?.includes("failed its last health check"));
    expect(warning).toHaveTextContent("(HTTP 502)");
    expect(warning).toHaveTextContent("Provider said: upstream down");
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(useByokStore.getState().modelHealth).toEqual({});
  });

  it("empties the Azure key after a failed save and keeps the other fields; a blank API version gets the default", async () => {
    replies["api_keys.storeMultiField"] = () => ({ error: "bad resource" });
    render(<ByokPanel />);
    openTab("Azure");
    fireEvent.change(screen.getByLabelText("Resource name"), { target: { value: "acme" } });
    fireEvent.change(screen.getByLabelText("Deployment"), { target: { value: "gpt-5-5" } });
    fireEvent.change(screen.getByLabelText("API version"), { target: { value: "  " } });
    fireEvent.change(screen.getByLabelText("API key"), { target: { value: "azkey" } });
    fireEvent.click(screen.getByRole("button", { name: "Save config" }));
    expect(await screen.findByText("bad resource")).toBeInTheDocument();
    expect(sentKeyRequests()[0]?.data).toEqual({
      providerId: "azure-openai",
      resource: "acme",
      deployment: "gpt-5-5",
      apiVersion: "2024-12-01-preview",
      apiKey: "azkey",
    });
    expect(screen.getByLabelText("API key")).toHaveValue("");
    expect(screen.getByLabelText("Resource name")).toHaveValue("acme");
    expect(screen.getByLabelText("Deployment")).toHaveValue("gpt-5-5");
    expect(screen.getByLabelText("API version")).toHaveValue("  ");
    expect(screen.getByRole("button", { name: "Save config" })).toBeDisabled();
  });

  it("switching to Bring your own key with no active provider saves the mode and activates the open tab", async () => {
    useByokStore.setState({ usageMode: "SAAS" });
    render(<ByokPanel />);
    fireEvent.click(screen.getByRole("radio", { name: "Bring your own key" }));
    await waitFor(() => expect(useByokStore.getState().usageMode).toBe("BYOK"));
    expect(bridge.calls.find((c) => c.cmd === "update_usage_mode")?.args).toMatchObject({ usageMode: "BYOK" });
    expect(useByokStore.getState().activeProvider).toBe("anthropic");
    const tab = screen.getByRole("tab", { name: /^Anthropic/ });
    expect(within(tab).getByLabelText("Active provider")).toBeInTheDocument();
    expect(screen.getByText("BYOK active for Anthropic but no key stored.")).toBeInTheDocument();
  });

  it("discovers quietly once for a keyed tab without models", async () => {
    useByokStore.getState().markKeyStored("groq");
    useByokStore.getState().setActiveProvider("groq");
    replies["api_keys.discover_models"] = () => ({ error: "nope" });
    render(<ByokPanel />);
    await waitFor(() => expect(sentTypes()).toEqual(["api_keys.discover_models"]));
    await act(async () => {});
    openTab("Google");
    openTab("Groq");
    await act(async () => {});
    expect(sentTypes()).toEqual(["api_keys.discover_models"]);
    expect(screen.queryByText("nope")).toBeNull();
  });
});
