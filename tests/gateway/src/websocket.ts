// The gateway's WebSocket endpoint ("/ws"): it accepts every upgrade, records each connection with
// its handshake headers, its hello (the first text frame, parsed) and every frame the client
// sends, and performs scripted actions (frames to send, closes) on request. Control paths under
// /__control/ws/ steer it:
//   GET  /__control/ws/connections   every connection so far, oldest first
//   POST /__control/ws/actions       {actions: Action[], connection?: id, next?: boolean}
//        performed at once on the given connection, else on the newest open connection that
//        has sent its hello; with `next`, or when no such connection exists, they are queued
//        and performed on the next connection right after its hello arrives
//   POST /__control/ws/close         {connection?: id, code?, reason?, mode?: "close" | "end" |
//                                     "reset"}: a close frame (the default), the TCP stream ended
//                                     without one, or the TCP connection reset
//   POST /__control/ws/greeting      {actions: Action[]}: performed on every later connection right
//                                     after its hello, unless a queued script is waiting for it;
//                                     an empty list stops the greeting
//   POST /__control/ws/reset         forgets every record, queued action and greeting
//   POST /__control/ws/round-trip    {connection?: id, json?: unknown, ping?: true,
//                                     until?: object[], timeoutMs?: number}: sends `json` (or a
//                                     WebSocket ping) on the given or newest greeted connection and
//                                     answers {ms: number[]}, the milliseconds from the send until
//                                     the first later text frame whose JSON holds every key and
//                                     value of each `until` object (or until the pong), measured
//                                     here so that the control request's own travel is left out
import type { IncomingMessage, Server, ServerResponse } from "node:http";
import { Socket } from "node:net";
import type { Duplex } from "node:stream";

import { WebSocket, WebSocketServer, type RawData } from "ws";

import { answerChatMessage, HELLO_ACK } from "./try-out.js";

export interface RecordedFrame {
  kind: "text" | "binary";
  // The text as sent, or the bytes of a binary frame in base64.
  data: string;
}

export interface WsConnectionRecord {
  id: number;
  path: string;
  // Header names in lower case, as the handshake request carried them.
  headers: Record<string, string>;
  // The first text frame parsed as JSON; null until it arrives (or when it is not JSON).
  hello: unknown;
  frames: RecordedFrame[];
  open: boolean;
  // The close code the connection ended with, once it has ended.
  closeCode?: number;
}

// One scripted step: a frame to send, or the end of the connection (a close frame; the TCP
// stream ended without a close frame; the TCP connection reset).
export type Action =
  | { text: string }
  | { json: unknown }
  | { binary: string }
  | { close: { code?: number; reason?: string } }
  | { end: true }
  | { reset: true };

interface ControlReply {
  status: number;
  body: unknown;
}

const DEFAULT_ROUND_TRIP_TIMEOUT_MS = 60_000;

const CONTROL_PREFIX = "/__control/ws/";
const ENDPOINT = "/ws";

interface Live {
  record: WsConnectionRecord;
  socket: WebSocket;
  // The connection under the WebSocket, for ending it without the protocol's close.
  stream: Duplex;
  // Called with each text frame as it arrives, parsed (undefined when it is not JSON).
  listeners: Set<(message: unknown) => void>;
}

export interface WsGatewayOptions {
  // Greets every hello with the end-to-end tests' acknowledgement and answers chat messages on
  // its own (see try-out.ts), for trying the program by hand.
  tryOut?: boolean;
}

export class WsGateway {
  private readonly server = new WebSocketServer({ noServer: true });
  private readonly connections: Live[] = [];
  private queued: Action[][] = [];
  private greeting: Action[];
  private nextId = 1;
  private readonly tryOut: boolean;

  constructor(options: WsGatewayOptions = {}) {
    this.tryOut = options.tryOut === true;
    this.greeting = this.tryOut ? [{ json: HELLO_ACK }] : [];
  }

  // Takes the upgrade requests of `http` (plain or TLS): "/ws" is accepted, anything else refused.
  attach(http: Server): void {
    http.on("upgrade", (req: IncomingMessage, socket: Duplex, head: Buffer) => {
      if (pathOf(req.url ?? "/") !== ENDPOINT) {
        socket.end("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
        return;
      }
      this.server.handleUpgrade(req, socket, head, (ws) => this.accept(ws, req, socket));
    });
  }

  // Answers the control paths of the WebSocket side; false for any other request.
  handleControl(req: IncomingMessage, res: ServerResponse): boolean {
    const pathname = pathOf(req.url ?? "/");
    if (!pathname.startsWith(CONTROL_PREFIX)) return false;
    readText(req)
      .then((body) => this.control(req.method ?? "GET", pathname.slice(CONTROL_PREFIX.length), body))
      .catch((error: unknown) => ({ status: 400, body: { error: String(error) } }))
      .then((reply) => {
        res.writeHead(reply.status, { "content-type": "application/json" });
        res.end(JSON.stringify(reply.body));
      });
    return true;
  }

  shutdown(): void {
    for (const live of this.connections) live.socket.terminate();
    this.server.close();
  }

  private accept(socket: WebSocket, req: IncomingMessage, stream: Duplex): void {
    const record: WsConnectionRecord = {
      id: this.nextId++,
      path: req.url ?? "",
      headers: flattenHeaders(req),
      hello: null,
      frames: [],
      open: true,
    };
    const live: Live = { record, socket, stream, listeners: new Set() };
    this.connections.push(live);
    socket.on("message", (data: RawData, isBinary: boolean) => {
      const bytes = toBuffer(data);
      if (isBinary) {
        record.frames.push({ kind: "binary", data: bytes.toString("base64") });
        return;
      }
      const text = bytes.toString("utf8");
      record.frames.push({ kind: "text", data: text });
      if (live.listeners.size > 0) {
        const message = parseOrNull(text);
        for (const listener of [...live.listeners]) listener(message);
      }
      if (record.frames.filter((f) => f.kind === "text").length === 1) {
        record.hello = parseOrNull(text);
        const script = this.queued.shift() ?? this.greeting;
        perform(live, script);
      } else if (this.tryOut) {
        answerChatMessage(parseOrNull(text), (frame) => {
          if (socket.readyState !== WebSocket.OPEN) return false;
          socket.send(JSON.stringify(frame), { binary: false });
          return true;
        });
      }
    });
    socket.on("close", (code: number) => {
      record.open = false;
      record.closeCode = code;
    });
    socket.on("error", () => socket.terminate());
  }

  private control(method: string, name: string, body: string): ControlReply | Promise<ControlReply> {
    if (method === "GET" && name === "connections") {
      return { status: 200, body: { connections: this.connections.map((c) => c.record) } };
    }
    if (method === "POST" && name === "reset") {
      this.connections.length = 0;
      this.queued = [];
      this.greeting = [];
      return { status: 200, body: { reset: true } };
    }
    const request = parseObject(body);
    if (request === undefined) return { status: 400, body: { error: "body must be an object" } };
    if (method === "POST" && name === "actions") return this.actions(request);
    if (method === "POST" && name === "close") return this.close(request);
    if (method === "POST" && name === "round-trip") return this.roundTrip(request);
    if (method === "POST" && name === "greeting") {
      if (!Array.isArray(request.actions)) {
        return { status: 400, body: { error: "actions must be a list" } };
      }
      this.greeting = request.actions as Action[];
      return { status: 200, body: { greeting: this.greeting.length } };
    }
    return { status: 404, body: { error: `unknown control ${method} ${name}` } };
  }

  private actions(request: Record<string, unknown>): ControlReply {
    const actions = request.actions;
    if (!Array.isArray(actions)) return { status: 400, body: { error: "actions must be a list" } };
    const script = actions as Action[];
    if (request.connection !== undefined) {
      const live = this.open(request.connection);
      if (live === undefined) return { status: 404, body: { error: "no such open connection" } };
      perform(live, script);
      return { status: 200, body: { performed: live.record.id } };
    }
    const newest = this.newestGreeted();
    if (request.next === true || newest === undefined) {
      this.queued.push(script);
      return { status: 200, body: { queued: this.queued.length } };
    }
    perform(newest, script);
    return { status: 200, body: { performed: newest.record.id } };
  }

  private async roundTrip(request: Record<string, unknown>): Promise<ControlReply> {
    const live = request.connection !== undefined ? this.open(request.connection) : this.newestGreeted();
    if (live === undefined) return { status: 404, body: { error: "no open connection" } };
    const until = Array.isArray(request.until) ? request.until : [];
    if (!until.every(isObject)) return { status: 400, body: { error: "until must be a list of objects" } };
    const timeoutMs = typeof request.timeoutMs === "number" ? request.timeoutMs : DEFAULT_ROUND_TRIP_TIMEOUT_MS;
    const waits: Promise<number>[] = [];
    const start = performance.now();
    if (request.ping === true) {
      waits.push(new Promise((resolve) => live.socket.once("pong", () => resolve(performance.now() - start))));
      live.socket.ping();
    }
    const listeners: ((message: unknown) => void)[] = [];
    for (const pattern of until) waits.push(arrivalOf(live, pattern, start, listeners));
    if ("json" in request) live.socket.send(JSON.stringify(request.json), { binary: false });
    let timer: NodeJS.Timeout | undefined;
    const timeout = new Promise<never>((_, reject) => {
      timer = setTimeout(() => reject(new Error(`no answer within ${timeoutMs} ms`)), timeoutMs);
    });
    try {
      return { status: 200, body: { ms: await Promise.race([Promise.all(waits), timeout]) } };
    } catch (error) {
      return { status: 504, body: { error: String(error) } };
    } finally {
      clearTimeout(timer);
      for (const listener of listeners) live.listeners.delete(listener);
    }
  }

  private close(request: Record<string, unknown>): ControlReply {
    const live = request.connection !== undefined ? this.open(request.connection) : this.newestOpen();
    if (live === undefined) return { status: 404, body: { error: "no open connection" } };
    let action: Action;
    if (request.mode === "end") {
      action = { end: true };
    } else if (request.mode === "reset") {
      action = { reset: true };
    } else {
      action = {
        close: {
          code: typeof request.code === "number" ? request.code : 1000,
          reason: typeof request.reason === "string" ? request.reason : "",
        },
      };
    }
    perform(live, [action]);
    return { status: 200, body: { closed: live.record.id } };
  }

  private open(id: unknown): Live | undefined {
    return this.connections.find((c) => c.record.id === id && c.record.open);
  }

  private newestOpen(): Live | undefined {
    return [...this.connections].reverse().find((c) => c.record.open);
  }

  private newestGreeted(): Live | undefined {
    return [...this.connections].reverse().find((c) => c.record.open && c.record.frames.some((f) => f.kind === "text"));
  }
}

// The milliseconds since `start` at which the first text frame holding every key and value of
// `pattern` arrives on `live`. The listener is added to `live` and to `added`.
function arrivalOf(
  live: Live,
  pattern: Record<string, unknown>,
  start: number,
  added: ((message: unknown) => void)[],
): Promise<number> {
  return new Promise((resolve) => {
    const listener = (message: unknown) => {
      if (!isObject(message)) return;
      if (!Object.entries(pattern).every(([key, value]) => message[key] === value)) return;
      live.listeners.delete(listener);
      resolve(performance.now() - start);
    };
    live.listeners.add(listener);
    added.push(listener);
  });
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function perform(live: Live, script: Action[]): void {
  for (const action of script) {
    if ("text" in action) {
      live.socket.send(action.text, { binary: false });
    } else if ("json" in action) {
      live.socket.send(JSON.stringify(action.json), { binary: false });
    } else if ("binary" in action) {
      live.socket.send(Buffer.from(action.binary, "base64"), { binary: true });
    } else if ("close" in action) {
      live.socket.close(action.close.code ?? 1000, action.close.reason ?? "");
      return;
    } else if ("end" in action) {
      live.stream.end();
      return;
    } else if ("reset" in action) {
      resetStream(live.stream);
      return;
    }
  }
}

function resetStream(stream: Duplex): void {
  if (stream instanceof Socket) {
    stream.resetAndDestroy();
  } else {
    stream.destroy();
  }
}

function toBuffer(data: RawData): Buffer {
  if (Buffer.isBuffer(data)) return data;
  if (Array.isArray(data)) return Buffer.concat(data);
  return Buffer.from(data);
}

function parseOrNull(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

function parseObject(text: string): Record<string, unknown> | undefined {
  if (text === "") return {};
  const value = parseOrNull(text);
  if (typeof value !== "object" || value === null || Array.isArray(value)) return undefined;
  return value as Record<string, unknown>;
}

function pathOf(target: string): string {
  return new URL(target, "http://gateway.invalid").pathname;
}

function flattenHeaders(req: IncomingMessage): Record<string, string> {
  const headers: Record<string, string> = {};
  for (const [name, value] of Object.entries(req.headers)) {
    if (value === undefined) continue;
    headers[name] = Array.isArray(value) ? value.join(", ") : value;
  }
  return headers;
}

function readText(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}
