// A small in-memory stand-in for the gateway's data paths: the provider list and the model
// catalogue (both without the envelope), the user's AI preferences, stored API keys (masked),
// chat conversations, the usage summary and the billing-portal link. Every path needs the access
// token of a signed-in session; the data is kept per account.
import type { JsonReply } from "./accounts.js";

interface CatalogModel {
  id: string;
  name: string;
  contextWindow?: number;
  defaultForProvider?: boolean;
}

interface CatalogProvider {
  provider: string;
  displayName: string;
  globallyEnabled: boolean;
  clientSupported: boolean;
  unavailableReason?: string;
  category?: string;
  models: CatalogModel[];
}

interface AiPreferences {
  aiProvider?: string;
  aiModel?: string;
  usageMode?: string;
}

export interface StoredApiKey {
  provider: string;
  masked: string;
  createdAt: string;
  updatedAt: string;
}

// A conversation as the gateway lists it; `conversationId` is required, the rest is free.
export type ServerConversation = Record<string, unknown> & { conversationId: string };

interface UserRecords {
  preferences: AiPreferences;
  apiKeys: StoredApiKey[];
  conversations: ServerConversation[];
}

const CATALOG: readonly CatalogProvider[] = [
  {
    provider: "openai",
    displayName: "OpenAI",
    globallyEnabled: true,
    clientSupported: true,
    category: "chat",
    models: [
      { id: "gpt-5.5", name: "GPT-5.5", contextWindow: 400000, defaultForProvider: true },
      { id: "gpt-5.5-mini", name: "GPT-5.5 mini", contextWindow: 400000 },
    ],
  },
  {
    provider: "anthropic",
    displayName: "Anthropic",
    globallyEnabled: true,
    clientSupported: true,
    models: [
      {
        id: "claude-sonnet-4.5",
        name: "Claude Sonnet 4.5",
        contextWindow: 200000,
        defaultForProvider: true,
      },
    ],
  },
  {
    provider: "mistral",
    displayName: "Mistral",
    globallyEnabled: false,
    clientSupported: true,
    unavailableReason: "no_gateway_key",
    models: [{ id: "mistral-large", name: "Mistral Large" }],
  },
];
const DEFAULT_PROVIDER = "openai";
const DEFAULT_MODEL = "gpt-5.5";
const CONVERSATIONS_PREFIX = "/api/chat/conversations/";
const PREFERENCE_KEYS = ["aiProvider", "aiModel", "usageMode"] as const;

export class UserData {
  private readonly byAccount = new Map<string, UserRecords>();

  // Answers the data paths; undefined for any other path. `accountId` is the account of the
  // request's bearer token, undefined when it has none that is signed in.
  handle(method: string, target: string, accountId: string | undefined, body: string): JsonReply | undefined {
    const url = new URL(target, "http://gateway.invalid");
    const route = `${method} ${url.pathname}`;
    const answer = this.route(route, url, body);
    if (answer === undefined) return undefined;
    if (accountId === undefined) return refusal(401, "Unauthorized");
    return answer(this.records(accountId));
  }

  // Adds stored keys and conversations (newest first) to an account, for tests that need them to
  // exist; a malformed seed is refused as a whole.
  seed(accountId: string, seed: Record<string, unknown>): JsonReply {
    const { apiKeys = [], conversations = [] } = seed;
    if (!Array.isArray(apiKeys) || !apiKeys.every(isStoredApiKey)) {
      return refusal(400, "apiKeys must be a list of {provider, masked, createdAt, updatedAt}");
    }
    if (!Array.isArray(conversations) || !conversations.every(isConversation)) {
      return refusal(400, "conversations must be a list of objects with a conversationId");
    }
    const records = this.records(accountId);
    records.apiKeys.push(...apiKeys);
    records.conversations.unshift(...conversations);
    return { status: 200, body: { seeded: true } };
  }

  private route(route: string, url: URL, body: string): ((user: UserRecords) => JsonReply) | undefined {
    switch (route) {
      case "GET /api/models/providers":
        return () => ({ status: 200, body: { providers: legacyProviders() } });
      case "GET /api/models/catalog":
        return (user) => ({ status: 200, body: catalog(url.searchParams.get("clientRole"), user) });
      case "GET /api/user/preferences/ai":
        return (user) => ok(user.preferences);
      case "PUT /api/user/preferences":
        return (user) => updatePreferences(user, body);
      case "GET /api/user/api-keys":
        return (user) => ok({ apiKeys: user.apiKeys });
      case "GET /api/chat/conversations":
        return (user) => listConversations(user, url.searchParams);
      case "GET /api/usage/summary":
        return () => ok(usageSummary());
      case "GET /api/billing/portal":
        return () => ok({ url: "https://billing.gateway.invalid/portal" });
      default:
        break;
    }
    if (route.startsWith(`DELETE ${CONVERSATIONS_PREFIX}`)) {
      const id = url.pathname.slice(CONVERSATIONS_PREFIX.length);
      return (user) => deleteConversation(user, id);
    }
    return undefined;
  }

  private records(accountId: string): UserRecords {
    let records = this.byAccount.get(accountId);
    if (records === undefined) {
      records = { preferences: { usageMode: "SAAS" }, apiKeys: [], conversations: [] };
      this.byAccount.set(accountId, records);
    }
    return records;
  }
}

function isStoredApiKey(value: unknown): value is StoredApiKey {
  if (typeof value !== "object" || value === null) return false;
  const key = value as Record<string, unknown>;
  return ["provider", "masked", "createdAt", "updatedAt"].every((k) => typeof key[k] === "string");
}

function isConversation(value: unknown): value is ServerConversation {
  return (
    typeof value === "object" && value !== null && typeof (value as Record<string, unknown>).conversationId === "string"
  );
}

function legacyProviders(): unknown[] {
  return CATALOG.map((p) => ({
    provider: p.provider,
    displayName: p.displayName,
    isEnabled: p.globallyEnabled && p.clientSupported,
    defaultModel: (p.models.find((m) => m.defaultForProvider === true) ?? p.models[0])?.id ?? "",
    models: p.models.map((m) => ({
      value: m.id,
      label: m.name,
      ...(p.category === undefined ? {} : { category: p.category }),
    })),
  }));
}

function catalog(clientRole: string | null, user: UserRecords): unknown {
  return {
    clientRole: clientRole ?? "desktop_app",
    defaultProvider: DEFAULT_PROVIDER,
    defaultModel: DEFAULT_MODEL,
    providers: CATALOG.map((p) => ({
      provider: p.provider,
      displayName: p.displayName,
      globallyEnabled: p.globallyEnabled,
      userConfigured: user.apiKeys.some((k) => k.provider === p.provider),
      clientSupported: p.clientSupported,
      ...(p.unavailableReason === undefined ? {} : { unavailableReason: p.unavailableReason }),
      models: p.models,
    })),
  };
}

function updatePreferences(user: UserRecords, text: string): JsonReply {
  const body = parseObject(text);
  if (body === undefined) return refusal(400, "Preferences must be an object");
  for (const key of PREFERENCE_KEYS) {
    const value = body[key];
    if (value !== undefined && typeof value !== "string") {
      return refusal(400, `${key} must be a string`);
    }
  }
  for (const key of PREFERENCE_KEYS) {
    const value = body[key];
    if (typeof value === "string") user.preferences[key] = value;
  }
  return ok(user.preferences);
}

function listConversations(user: UserRecords, query: URLSearchParams): JsonReply {
  const page = positive(query.get("page"), 1);
  const limit = positive(query.get("limit"), 50);
  const surface = query.get("ownerSurface");
  const matching = user.conversations.filter((c) => surface === null || c.ownerSurface === surface);
  const start = (page - 1) * limit;
  return ok({
    conversations: matching.slice(start, start + limit),
    total: matching.length,
    hasMore: start + limit < matching.length,
  });
}

function deleteConversation(user: UserRecords, encodedId: string): JsonReply {
  let id: string;
  try {
    id = decodeURIComponent(encodedId);
  } catch {
    return refusal(400, "Malformed conversation id");
  }
  const index = user.conversations.findIndex((c) => c.conversationId === id);
  if (index < 0) return refusal(404, "Conversation not found");
  user.conversations.splice(index, 1);
  return { status: 204, body: undefined };
}

function usageSummary(): unknown {
  const now = new Date();
  const start = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), 1));
  const end = new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() + 1, 1));
  return {
    period: { start: start.toISOString(), end: end.toISOString() },
    usage: { tokensIn: 0, tokensOut: 0, aiRequests: 0, costCents: 0 },
    limits: { tokensPerMonth: 1000000, aiRequestsPerDay: 100 },
    plan: {
      code: "free",
      name: "Free",
      status: "active",
      priceCents: 0,
      currency: "USD",
      interval: "monthly",
    },
  };
}

function positive(text: string | null, fallback: number): number {
  const n = Number.parseInt(text ?? "", 10);
  return Number.isInteger(n) && n > 0 ? n : fallback;
}

function ok(data: unknown): JsonReply {
  return { status: 200, body: { success: true, data } };
}

function refusal(status: number, message: string): JsonReply {
  return { status, body: { success: false, error: { message } } };
}

function parseObject(text: string): Record<string, unknown> | undefined {
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value === "object" && value !== null && !Array.isArray(value)) {
      return value as Record<string, unknown>;
    }
  } catch {
    // Not JSON: refused below like any other non-object.
  }
  return undefined;
}
