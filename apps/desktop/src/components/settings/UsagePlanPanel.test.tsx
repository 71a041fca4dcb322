import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { BILLING_PAGE_URL, GATEWAY_HTTP } from "../../lib/config";
import { installFakeBridge, removeFakeBridge, type FakeBridge } from "../../test/fake-bridge";
import { useAuthStore } from "../../stores/auth-store";
import type { User } from "../../types/user";
import { planName, planPrice, UsagePlanPanel } from "./UsagePlanPanel";

const USER = { id: "u1", email: "a@b.c", name: "A", role: "user", plan: "FREE", planCode: "FREE" } as User;
const SUMMARY = {
  period: { start: "2026-12-01", end: "2027-01-01T00:00:00Z" },
  usage: { tokensIn: 600, tokensOut: 400, aiRequests: 1234, costCents: 5 },
  limits: { tokensPerMonth: 800, aiRequestsPerDay: 500 },
  plan: { code: "pro", priceCents: 1900, currency: "usd", interval: "monthly" },
};

let answers: Record<string, () => unknown>;
let bridge: FakeBridge;

beforeEach(() => {
  answers = { usage_summary: () => ({ success: true, data: SUMMARY }) };
  bridge = installFakeBridge((cmd) => {
    const answer = answers[cmd];
    return answer === undefined ? null : answer();
  });
  useAuthStore.getState().setSession({ accessToken: "tok", user: USER });
});

afterEach(() => {
  useAuthStore.getState().reset();
  vi.unstubAllGlobals();
});

const invoked = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);

describe("derived values", () => {
  it.each([
    [{ code: " pro " }, "Pro"],
    [{ code: "gold" }, "gold"],
    [{ code: "" }, "Free"],
    [{ code: "enterprise", name: "Big Co" }, "Big Co"],
    [{}, "Trial"],
  ])("names the plan %j as %s", (plan, want) => {
    expect(planName({ ...SUMMARY, plan }, { ...USER, planCode: "trial" })).toBe(want);
  });

  it.each([
    [{ priceCents: 1900, currency: "eur", interval: "monthly" }, "€19/mo"],
    [{ priceCents: 1950, currency: "eur", interval: "monthly" }, "€19.50/mo"],
    [{ priceCents: 1900, interval: "ANNUAL" }, "$19/yr"],
    [{ priceCents: 1900, interval: "yearly" }, "$19/yr"],
    [{ priceCents: 1900, currency: "eur", interval: "weekly" }, "€19"],
    [{ priceCents: 1900 }, "$19/mo"],
    [{ priceCents: 0 }, "Free"],
    [{}, "Free"],
  ])("prices %j as %s", (plan, want) => {
    expect(planPrice(plan, "en-US")).toBe(want);
  });
});

describe("UsagePlanPanel", () => {
  it("shows the plan and usage of the native answer, with a red bar at 100 %", async () => {
    render(<UsagePlanPanel />);
    expect(await screen.findByText("Pro")).toBeInTheDocument();
    expect(invoked("usage_summary")[0]?.args).toEqual({ gatewayUrl: GATEWAY_HTTP, accessToken: "tok" });
    expect(screen.getByText("1,234")).toBeInTheDocument();
    expect(screen.getByText("500/day cap")).toBeInTheDocument();
    expect(screen.getByText("$19/mo")).toBeInTheDocument();
    const bar = screen.getByRole("progressbar", { name: "Tokens used (in + out)" });
    expect(bar).toHaveAttribute("aria-valuenow", "100");
    expect(bar.firstElementChild?.className).toContain("bg-red-500");
    expect(screen.getByText(/^Renews /)).toBeInTheDocument();
  });

  it.each([
    [{ tokensPerMonth: 1000 }, { tokensIn: 750, tokensOut: 0 }, "75", "bg-amber-500"],
    [{ tokensPerMonth: 1000 }, { tokensIn: 700, tokensOut: 0 }, "70", "bg-brand-500"],
  ])("draws %j of %j at %s %% in %s", async (limits, usage, percent, colour) => {
    answers.usage_summary = () => ({
      success: true,
      data: { ...SUMMARY, limits, usage: { ...SUMMARY.usage, ...usage } },
    });
    render(<UsagePlanPanel />);
    const bar = await screen.findByRole("progressbar");
    expect(bar).toHaveAttribute("aria-valuenow", percent);
    expect(bar.firstElementChild?.className).toContain(colour);
  });

  it("hides the bar without a token limit", async () => {
    answers.usage_summary = () => ({ success: true, data: { ...SUMMARY, limits: { tokensPerMonth: 0 } } });
    render(<UsagePlanPanel />);
    await screen.findByText("Pro");
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("shows the gateway's error with Retry, and keeps a shown summary when the call fails", async () => {
    answers.usage_summary = () => ({ success: false, error: { message: "nope" } });
    render(<UsagePlanPanel />);
    expect(await screen.findByText("nope")).toBeInTheDocument();
    answers.usage_summary = () => ({ success: true, data: SUMMARY });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(await screen.findByText("Pro")).toBeInTheDocument();
    expect(screen.queryByText("nope")).toBeNull();

    answers.usage_summary = () => Promise.reject("connection refused");
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByText("Could not load usage")).toBeInTheDocument();
    expect(screen.getByText("Pro")).toBeInTheDocument();
    expect(screen.getByText("1,234")).toBeInTheDocument();
  });

  it("reloads for a new user id, not for another change of the same user", async () => {
    render(<UsagePlanPanel />);
    await screen.findByText("Pro");
    act(() => useAuthStore.getState().setSession({ accessToken: "tok", user: { ...USER, planCode: "TEAM" } }));
    await act(async () => {});
    expect(invoked("usage_summary")).toHaveLength(1);
    act(() => useAuthStore.getState().setSession({ accessToken: "tok2", user: { ...USER, id: "u2" } }));
    await waitFor(() => expect(invoked("usage_summary")).toHaveLength(2));
    expect(invoked("usage_summary")[1]?.args).toEqual({ gatewayUrl: GATEWAY_HTTP, accessToken: "tok2" });
  });

  it("drops an answer for the previous user, and clears that user's error when the user changes", async () => {
    const pending: { resolve: (answer: unknown) => void }[] = [];
    answers.usage_summary = () => new Promise((resolve) => pending.push({ resolve }));
    render(<UsagePlanPanel />);
    await waitFor(() => expect(pending).toHaveLength(1));
    act(() => useAuthStore.getState().setSession({ accessToken: "tok2", user: { ...USER, id: "u2" } }));
    await waitFor(() => expect(pending).toHaveLength(2));

    await act(async () => pending[0]?.resolve({ success: true, data: { ...SUMMARY, plan: { name: "Old plan" } } }));
    await act(async () => pending[1]?.resolve({ success: false, error: { message: "nope for u2" } }));
    expect(await screen.findByText("nope for u2")).toBeInTheDocument();
    expect(screen.queryByText("Old plan")).toBeNull();

    act(() => useAuthStore.getState().setSession({ accessToken: "tok3", user: { ...USER, id: "u3" } }));
    await waitFor(() => expect(pending).toHaveLength(3));
    expect(screen.queryByText("nope for u2")).toBeNull();
    await act(async () => pending[2]?.resolve({ success: true, data: SUMMARY }));
    expect(await screen.findByText("Pro")).toBeInTheDocument();
  });

  it("asks the user to sign in without a user", () => {
    useAuthStore.getState().reset();
    render(<UsagePlanPanel />);
    expect(screen.getByText("Sign in to view your plan and usage.")).toBeInTheDocument();
    expect(invoked("usage_summary")).toEqual([]);
  });
});

describe("billing button", () => {
  it.each([
    [
      "a portal address",
      () => ({ success: true, data: { url: "https://pay.example/p/1" } }),
      "https://pay.example/p/1",
    ],
    ["an empty address", () => ({ success: true, data: { url: "" } }), BILLING_PAGE_URL],
    ["a failed request", () => Promise.reject("offline"), BILLING_PAGE_URL],
  ])("opens %s through the opener", async (_name, portal, want) => {
    answers.billing_portal = portal;
    render(<UsagePlanPanel />);
    fireEvent.click(screen.getByRole("button", { name: "Manage billing" }));
    await waitFor(() => expect(invoked("plugin:opener|open_url")).toHaveLength(1));
    expect(invoked("plugin:opener|open_url")[0]?.args).toEqual({ url: want });
  });

  it("falls back to window.open when the opener fails", async () => {
    answers.billing_portal = () => ({ success: true, data: { url: "https://pay.example/p/1" } });
    answers["plugin:opener|open_url"] = () => Promise.reject("no opener");
    const open = vi.fn();
    vi.stubGlobal("open", open);
    render(<UsagePlanPanel />);
    fireEvent.click(screen.getByRole("button", { name: "Manage billing" }));
    await waitFor(() => expect(open).toHaveBeenCalledWith("https://pay.example/p/1", "_blank", "noopener,noreferrer"));
  });
});

describe("browser road", () => {
  const ok = (body: unknown) => new Response(JSON.stringify(body), { status: 200 });

  it("retries once at the billing address when the first request cannot be made", async () => {
    removeFakeBridge();
    const fetchMock = vi
      .fn()
      .mockRejectedValueOnce(new TypeError("Failed to fetch"))
      .mockResolvedValueOnce(ok({ success: true, data: SUMMARY }));
    vi.stubGlobal("fetch", fetchMock);
    render(<UsagePlanPanel />);
    expect(await screen.findByText("Pro")).toBeInTheDocument();
    expect(fetchMock.mock.calls.map(([url]) => url)).toEqual([
      `${GATEWAY_HTTP}/api/usage/summary`,
      `${GATEWAY_HTTP}/api/billing/usage/summary`,
    ]);
    expect(fetchMock.mock.calls[0]?.[1]).toEqual({ headers: { Authorization: "Bearer tok" } });
  });

  it.each([
    [new Response(JSON.stringify({ error: { message: "expired" } }), { status: 401 }), "expired"],
    [new Response("<html>", { status: 502 }), "HTTP 502"],
  ])("shows a refused reply's message without retrying (%#)", async (response, text) => {
    removeFakeBridge();
    const fetchMock = vi.fn().mockResolvedValue(response);
    vi.stubGlobal("fetch", fetchMock);
    render(<UsagePlanPanel />);
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });
});
