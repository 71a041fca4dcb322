// A small in-memory account service behind the gateway's "/api/auth" paths, so that a session can
// be signed in, refreshed, read and signed out without scripting every reply. Any e-mail address
// that is not registered yet signs in with any password (and is registered by doing so).
import { randomUUID } from "node:crypto";

export interface JsonReply {
  status: number;
  body: unknown;
  // The body is a text, sent as it is rather than as JSON.
  text?: boolean;
}

interface Account {
  id: string;
  email: string;
  password: string;
  name: string;
  language?: string;
}

interface Session {
  accountId: string;
  accessToken: string;
  refreshToken: string;
}

interface OAuthFlow {
  provider: string;
  pollingToken: string;
  email: string;
}

export class Accounts {
  private readonly byEmail = new Map<string, Account>();
  private readonly sessions: Session[] = [];
  // Completed OAuth sign-ins by state, seeded through the control path.
  private readonly oauth = new Map<string, OAuthFlow>();

  handle(method: string, target: string, authorization: string | undefined, body: string): JsonReply {
    const url = new URL(target, "http://gateway.invalid");
    const route = `${method} ${url.pathname}`;
    switch (route) {
      case "POST /api/auth/register":
        return this.register(parseBody(body));
      case "POST /api/auth/login":
        return this.login(parseBody(body));
      case "POST /api/auth/refresh":
        return this.refresh(parseBody(body));
      case "GET /api/auth/me":
        return this.me(bearer(authorization));
      case "POST /api/auth/logout":
        return this.logout(bearer(authorization));
      case "POST /api/auth/forgot-password":
        return ok({ sent: true });
      case "GET /api/auth/oauth/status":
        return this.oauthStatus(url.searchParams);
      default:
        return refusal(404, `No route for ${route}`);
    }
  }

  // Signs `email` in (registering it when new) without a request of its own, for tests that need
  // a session to start from; answers the access token.
  openSession(email: string): string {
    const account = this.byEmail.get(email) ?? this.create(email, randomUUID(), email);
    return String(this.signIn(account).accessToken);
  }

  // The id of the account whose session holds the bearer token of `authorization`.
  accountIdFor(authorization: string | undefined): string | undefined {
    return this.accountOf(bearer(authorization))?.id;
  }

  completeOAuth(flow: Record<string, unknown>): JsonReply {
    const { state, provider, pollingToken, email } = flow;
    if (![state, provider, pollingToken, email].every((v) => typeof v === "string")) {
      return refusal(400, "state, provider, pollingToken and email are required");
    }
    this.oauth.set(state as string, {
      provider: provider as string,
      pollingToken: pollingToken as string,
      email: email as string,
    });
    return ok({ seeded: true });
  }

  private register(body: Record<string, unknown>): JsonReply {
    const { email, password, name, language } = body;
    if (typeof email !== "string" || typeof password !== "string") {
      return refusal(400, "Email and password are required");
    }
    if (this.byEmail.has(email)) return refusal(409, "Email already registered");
    const account = this.create(email, password, typeof name === "string" ? name : email);
    if (typeof language === "string") account.language = language;
    return { status: 201, body: { success: true, data: { id: account.id } } };
  }

  private login(body: Record<string, unknown>): JsonReply {
    const { email, password } = body;
    if (typeof email !== "string" || typeof password !== "string") {
      return refusal(400, "Email and password are required");
    }
    const account = this.byEmail.get(email) ?? this.create(email, password, email);
    if (account.password !== password) return refusal(401, "Invalid email or password");
    return ok(this.signIn(account));
  }

  private refresh(body: Record<string, unknown>): JsonReply {
    const session = this.sessions.find((s) => s.refreshToken === body.refreshToken);
    if (session === undefined) return refusal(401, "Invalid refresh token");
    session.accessToken = token("at");
    session.refreshToken = token("rt");
    return ok({ accessToken: session.accessToken, refreshToken: session.refreshToken });
  }

  private me(accessToken: string | undefined): JsonReply {
    const account = this.accountOf(accessToken);
    if (account === undefined) return refusal(401, "Unauthorized");
    return ok(userRecord(account));
  }

  private logout(accessToken: string | undefined): JsonReply {
    const index = this.sessions.findIndex((s) => s.accessToken === accessToken);
    if (index < 0) return refusal(401, "Unauthorized");
    this.sessions.splice(index, 1);
    return ok(null);
  }

  private oauthStatus(query: URLSearchParams): JsonReply {
    const flow = this.oauth.get(query.get("state") ?? "");
    if (
      flow === undefined ||
      flow.provider !== query.get("provider") ||
      flow.pollingToken !== query.get("pollingToken")
    ) {
      return ok({ completed: false });
    }
    this.oauth.delete(query.get("state") ?? "");
    const account = this.byEmail.get(flow.email) ?? this.create(flow.email, randomUUID(), flow.email);
    return ok({ completed: true, ...this.signIn(account) });
  }

  private create(email: string, password: string, name: string): Account {
    const account: Account = { id: randomUUID(), email, password, name };
    this.byEmail.set(email, account);
    return account;
  }

  private signIn(account: Account): Record<string, unknown> {
    const session: Session = {
      accountId: account.id,
      accessToken: token("at"),
      refreshToken: token("rt"),
    };
    this.sessions.push(session);
    return {
      accessToken: session.accessToken,
      refreshToken: session.refreshToken,
      user: userRecord(account),
    };
  }

  // Every session still open, oldest first, with the e-mail address of its account; tests compare
  // what the program presents with what the gateway issued.
  openSessions(): { email: string; accessToken: string; refreshToken: string }[] {
    const emails = new Map([...this.byEmail.values()].map((a) => [a.id, a.email]));
    return this.sessions.map((s) => ({
      email: emails.get(s.accountId) ?? "",
      accessToken: s.accessToken,
      refreshToken: s.refreshToken,
    }));
  }

  private accountOf(accessToken: string | undefined): Account | undefined {
    const session = this.sessions.find((s) => s.accessToken === accessToken);
    if (session === undefined) return undefined;
    return [...this.byEmail.values()].find((a) => a.id === session.accountId);
  }
}

function userRecord(account: Account): Record<string, unknown> {
  return {
    id: account.id,
    email: account.email,
    name: account.name,
    role: "user",
    plan: "Free",
    planCode: "free",
    language: account.language ?? "en",
    emailVerified: true,
  };
}

function ok(data: unknown): JsonReply {
  return { status: 200, body: { success: true, data } };
}

function refusal(status: number, message: string): JsonReply {
  return { status, body: { success: false, error: { message } } };
}

function bearer(authorization: string | undefined): string | undefined {
  if (authorization === undefined || !authorization.startsWith("Bearer ")) return undefined;
  return authorization.slice("Bearer ".length);
}

function token(prefix: string): string {
  return `${prefix}-${randomUUID()}`;
}

function parseBody(text: string): Record<string, unknown> {
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value === "object" && value !== null && !Array.isArray(value)) {
      return value as Record<string, unknown>;
    }
  } catch {
    // An unreadable body is answered like an empty one: the route reports what is missing.
  }
  return {};
}
