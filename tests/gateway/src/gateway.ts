// The gateway's request handler, shared by every listener (plain HTTP now, TLS later): it records
// each request, answers from the queue of scripted replies when one matches, and otherwise lets
// the fake data, library or account service answer. Paths under /__control/ steer it and are never
// recorded.
import type { IncomingMessage, ServerResponse } from "node:http";
import type { TLSSocket } from "node:tls";

import { Accounts, type JsonReply } from "./accounts.js";
import { allowCrossOrigin } from "./cors.js";
import { UserData } from "./data.js";
import { Library } from "./library.js";

export interface RecordedRequest {
  method: string;
  // The request target as sent: origin form ("/api/x?y=1"), or absolute form through a proxy.
  path: string;
  // Header names in lower case; repeated headers joined by ", " as Node joins them.
  headers: Record<string, string>;
  // The body as UTF-8 text, "" when there is none.
  body: string;
}

// One queued answer. `method` and `path` select the requests it answers (`path` compares with the
// path without its query; "*" or absent matches any); the first matching entry is used once.
export interface ScriptedReply {
  method?: string;
  path?: string;
  status?: number;
  // Sent as JSON text; `rawBody` instead sends the text as given, `base64Body` the bytes it encodes
  // (for binary downloads such as archives).
  body?: unknown;
  rawBody?: string;
  base64Body?: string;
  // Sends this many bytes of "x" instead, written as the connection takes them, for bodies too
  // large to queue; announced with content-length unless `chunked` is true.
  bodyBytes?: number;
  chunked?: boolean;
  headers?: Record<string, string>;
  // Waits this long before answering.
  delayMs?: number;
  // "hang" accepts the request and never answers; "hold" keeps it unanswered until
  // POST /__control/release, then answers as "reply"; "close" drops the connection unanswered;
  // "stall" sends the head and the body given, then keeps the connection open without ending the
  // reply; "endless" sends the head and then a body that never ends, as fast as it is read.
  mode?: "reply" | "hang" | "hold" | "close" | "stall" | "endless";
}

const CONTROL_PREFIX = "/__control/";
const MAX_BODY_BYTES = 16 * 1024 * 1024;

export class Gateway {
  private readonly requests: RecordedRequest[] = [];
  private readonly replies: ScriptedReply[] = [];
  private accounts = new Accounts();
  private data = new UserData();
  private library = new Library();
  // Requests left unanswered on purpose; ended when the gateway shuts down.
  private readonly hanging = new Set<ServerResponse>();
  // The answers of held requests, oldest first, sent on release.
  private held: (() => void)[] = [];

  handle(req: IncomingMessage, res: ServerResponse): void {
    if (allowCrossOrigin(req, res)) return;
    readBody(req)
      .then((body) => this.dispatch(req, res, body))
      .catch((error: unknown) => {
        sendJson(res, { status: 400, body: failure(String(error)) });
      });
  }

  shutdown(): void {
    for (const res of this.hanging) res.destroy();
    this.hanging.clear();
  }

  private dispatch(req: IncomingMessage, res: ServerResponse, body: string): void {
    const target = req.url ?? "/";
    const pathname = pathOf(target);
    if (pathname.startsWith(CONTROL_PREFIX)) {
      sendJson(res, this.control(req.method ?? "GET", pathname.slice(CONTROL_PREFIX.length), body));
      return;
    }
    this.requests.push({
      method: req.method ?? "",
      path: target,
      headers: flattenHeaders(req),
      body,
    });
    const scripted = this.takeReply(req.method ?? "", pathname);
    if (scripted !== undefined) {
      this.answerScripted(res, scripted);
      return;
    }
    const accountId = this.accounts.accountIdFor(req.headers.authorization);
    const data =
      this.data.handle(req.method ?? "", target, accountId, body) ??
      this.library.handle(req.method ?? "", target, accountId, body, originOf(req));
    sendJson(res, data ?? this.accounts.handle(req.method ?? "", target, req.headers.authorization, body));
  }

  private takeReply(method: string, pathname: string): ScriptedReply | undefined {
    const index = this.replies.findIndex(
      (r) =>
        (r.method === undefined || r.method.toUpperCase() === method) &&
        (r.path === undefined || r.path === "*" || r.path === pathname),
    );
    if (index < 0) return undefined;
    return this.replies.splice(index, 1)[0];
  }

  private answerScripted(res: ServerResponse, reply: ScriptedReply): void {
    if (reply.mode === "hold") {
      this.hanging.add(res);
      res.on("close", () => this.hanging.delete(res));
      this.held.push(() => {
        this.hanging.delete(res);
        if (!res.destroyed) this.answerScripted(res, { ...reply, mode: "reply" });
      });
      return;
    }
    const answer = (): void => {
      if (reply.mode === "hang") {
        this.hanging.add(res);
        res.on("close", () => this.hanging.delete(res));
        return;
      }
      if (reply.mode === "close") {
        res.socket?.destroy();
        return;
      }
      if (reply.bodyBytes !== undefined) {
        streamFiller(res, reply);
        return;
      }
      const payload =
        reply.base64Body !== undefined
          ? Buffer.from(reply.base64Body, "base64")
          : Buffer.from(reply.rawBody ?? (reply.body === undefined ? "" : JSON.stringify(reply.body)), "utf8");
      res.writeHead(reply.status ?? 200, {
        ...(reply.rawBody === undefined && reply.base64Body === undefined && reply.body !== undefined
          ? { "content-type": "application/json" }
          : {}),
        ...reply.headers,
      });
      if (reply.mode === "stall" || reply.mode === "endless") {
        this.hanging.add(res);
        res.on("close", () => this.hanging.delete(res));
        res.write(payload);
        if (reply.mode === "endless") writeForever(res);
        return;
      }
      res.end(payload);
    };
    if (reply.delayMs !== undefined && reply.delayMs > 0) {
      setTimeout(answer, reply.delayMs);
    } else {
      answer();
    }
  }

  private control(method: string, name: string, body: string): JsonReply {
    if (method === "GET" && name === "requests") {
      return { status: 200, body: { requests: this.requests } };
    }
    if (method === "GET" && name === "sessions") {
      return { status: 200, body: { sessions: this.accounts.openSessions() } };
    }
    if (method === "POST" && name === "replies") {
      const parsed = parseObject(body);
      if (parsed === undefined) return { status: 400, body: failure("reply must be an object") };
      this.replies.push(parsed as ScriptedReply);
      return { status: 200, body: { queued: this.replies.length } };
    }
    if (method === "POST" && name === "release") {
      const released = this.held;
      this.held = [];
      for (const answer of released) answer();
      return { status: 200, body: { released: released.length } };
    }
    if (method === "POST" && name === "oauth") {
      const parsed = parseObject(body);
      if (parsed === undefined) return { status: 400, body: failure("flow must be an object") };
      return this.accounts.completeOAuth(parsed);
    }
    if (method === "POST" && name === "session") {
      const email = parseObject(body)?.email;
      if (typeof email !== "string") return { status: 400, body: failure("email is required") };
      return { status: 200, body: { accessToken: this.accounts.openSession(email) } };
    }
    if (method === "POST" && name === "seed") {
      const parsed = parseObject(body);
      // The library's catalogue is shared by every account and needs no session.
      const { librarySkills, ...records } = parsed ?? {};
      if (librarySkills !== undefined) {
        const seeded = this.library.seed(librarySkills);
        if (seeded.status !== 200 || Object.keys(records).length === 0) return seeded;
      }
      const accountId = this.accounts.accountIdFor(`Bearer ${String(parsed?.accessToken)}`);
      if (parsed === undefined || accountId === undefined) {
        return { status: 400, body: failure("seed needs the accessToken of a signed-in session") };
      }
      return this.data.seed(accountId, parsed);
    }
    if (method === "POST" && name === "reset") {
      this.requests.length = 0;
      this.replies.length = 0;
      this.accounts = new Accounts();
      this.data = new UserData();
      this.library = new Library();
      return { status: 200, body: { reset: true } };
    }
    return { status: 404, body: failure(`unknown control ${method} ${name}`) };
  }
}

// Keeps writing until the peer stops reading or goes away, waiting for the socket to drain in
// between so that the gateway's memory stays flat.
function writeForever(res: ServerResponse): void {
  const chunk = Buffer.alloc(64 * 1024, 0x61);
  const pump = (): void => {
    while (!res.destroyed && res.write(chunk)) {
      // The socket took the chunk at once: go on.
    }
    if (!res.destroyed) res.once("drain", pump);
  };
  pump();
}

export function failure(message: string): unknown {
  return { success: false, error: { message } };
}

function sendJson(res: ServerResponse, reply: JsonReply): void {
  if (reply.body === undefined) {
    res.writeHead(reply.status);
    res.end();
    return;
  }
  if (reply.text === true) {
    res.writeHead(reply.status, { "content-type": "text/plain; charset=utf-8" });
    res.end(String(reply.body));
    return;
  }
  res.writeHead(reply.status, { "content-type": "application/json" });
  res.end(JSON.stringify(reply.body));
}

// The scheme and host the request was sent to. A plain request to a host without a port came
// through a TLS front on port 443 (as the end-to-end tests set one up), so it counts as https.
function originOf(req: IncomingMessage): string {
  const host = req.headers.host ?? "127.0.0.1";
  const secure = (req.socket as TLSSocket).encrypted === true || !/:\d+$/.test(host);
  return `${secure ? "https" : "http"}://${host}`;
}

function pathOf(target: string): string {
  const url = new URL(target, "http://gateway.invalid");
  return url.pathname;
}

function flattenHeaders(req: IncomingMessage): Record<string, string> {
  const headers: Record<string, string> = {};
  for (const [name, value] of Object.entries(req.headers)) {
    if (value === undefined) continue;
    headers[name] = Array.isArray(value) ? value.join(", ") : value;
  }
  return headers;
}

function parseObject(text: string): Record<string, unknown> | undefined {
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
    return value as Record<string, unknown>;
  } catch {
    return undefined;
  }
}

const FILLER_PIECE = Buffer.alloc(1024 * 1024, "x");

// Writes `reply.bodyBytes` bytes piece by piece, waiting for each to drain, and stops when the
// client goes away.
function streamFiller(res: ServerResponse, reply: ScriptedReply): void {
  const total = reply.bodyBytes ?? 0;
  res.writeHead(reply.status ?? 200, {
    ...(reply.chunked === true ? {} : { "content-length": String(total) }),
    ...reply.headers,
  });
  let left = total;
  const writeMore = (): void => {
    while (left > 0 && !res.destroyed) {
      const piece = FILLER_PIECE.subarray(0, Math.min(left, FILLER_PIECE.length));
      left -= piece.length;
      if (!res.write(piece)) {
        res.once("drain", writeMore);
        return;
      }
    }
    if (!res.destroyed) res.end();
  };
  writeMore();
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new Error("request body too large"));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}
