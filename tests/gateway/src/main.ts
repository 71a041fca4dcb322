// Starts the test gateway and prints one JSON line with the ports it listens on, e.g.
// {"http":41231}, once every listener is ready. Options:
//   --host ADDRESS            the address to bind (default 127.0.0.1; tests reach only loopback)
//   --port N                  the plain HTTP port (default 0: any free port)
//   --tls                     also listen with TLS (https and wss) on a free port, reported as
//                             "https", with the test certificate in certs/ (issued by certs/ca.pem
//                             for localhost, 127.0.0.1 and ::1)
//   --exit-on-stdin-close     end when standard input closes, so that a test's gateway never
//                             outlives the test process that started it
//   --try-out                 for trying the program by hand: greet every WebSocket hello with
//                             the end-to-end tests' "hello_ack" and answer every chat message
//                             with a short streamed answer of the gateway's own (try-out.ts)
import { readFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { createServer as createTlsServer } from "node:https";
import type { AddressInfo } from "node:net";

import { Gateway } from "./gateway.js";
import { WsGateway } from "./websocket.js";

interface Options {
  host: string;
  port: number;
  exitOnStdinClose: boolean;
  tls: boolean;
  tryOut: boolean;
}

function parseOptions(argv: string[]): Options {
  const options: Options = { host: "127.0.0.1", port: 0, exitOnStdinClose: false, tls: false, tryOut: false };
  for (let i = 0; i < argv.length; i += 1) {
    const name = argv[i];
    if (name === "--exit-on-stdin-close") {
      options.exitOnStdinClose = true;
    } else if (name === "--tls") {
      options.tls = true;
    } else if (name === "--try-out") {
      options.tryOut = true;
    } else if (name === "--host" && argv[i + 1] !== undefined) {
      options.host = argv[++i] ?? options.host;
    } else if (name === "--port" && argv[i + 1] !== undefined) {
      options.port = Number.parseInt(argv[++i] ?? "", 10);
      if (!Number.isInteger(options.port) || options.port < 0 || options.port > 65535) {
        throw new Error("--port takes a number from 0 to 65535");
      }
    } else {
      throw new Error(`unknown option ${name ?? ""}`);
    }
  }
  return options;
}

function listen(server: Server, host: string, port: number): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => resolve((server.address() as AddressInfo).port));
  });
}

async function main(): Promise<void> {
  const options = parseOptions(process.argv.slice(2));
  const gateway = new Gateway();
  const ws = new WsGateway({ tryOut: options.tryOut });
  const handle: Parameters<typeof createServer>[1] = (req, res) => {
    if (!ws.handleControl(req, res)) gateway.handle(req, res);
  };
  const http = createServer(handle);
  ws.attach(http);
  const ports: Record<string, number> = { http: await listen(http, options.host, options.port) };
  const servers: Server[] = [http];
  if (options.tls) {
    const certs = new URL("../certs/", import.meta.url);
    const https = createTlsServer(
      {
        cert: readFileSync(new URL("server.pem", certs)),
        key: readFileSync(new URL("server-key.pem", certs)),
      },
      handle,
    );
    ws.attach(https);
    ports.https = await listen(https, options.host, 0);
    servers.push(https);
  }
  process.stdout.write(`${JSON.stringify(ports)}\n`);

  const stop = (): void => {
    gateway.shutdown();
    ws.shutdown();
    for (const server of servers) {
      server.close();
      server.closeAllConnections();
    }
    process.exit(0);
  };
  process.on("SIGTERM", stop);
  process.on("SIGINT", stop);
  if (options.exitOnStdinClose) {
    process.stdin.on("end", stop);
    process.stdin.on("error", stop);
    process.stdin.resume();
  }
}

main().catch((error: unknown) => {
  process.stderr.write(`test gateway: ${String(error)}\n`);
  process.exit(1);
});
