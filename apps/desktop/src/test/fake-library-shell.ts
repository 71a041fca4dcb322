// A desktop shell for the skills library flows: the page bridge answers the library proxy from a
// table of gateway routes ("METHOD /path") and the skills commands from handlers the test gives.
// A handler answers a value, or throws (or returns a rejected promise) to fail; a missing route
// fails as the proxy would. Every call is recorded.
import { installFakeBridge, type FakeBridge } from "./fake-bridge";

export type Handler = (body: unknown, args: Record<string, unknown>) => unknown;

export interface LibraryShell {
  bridge: FakeBridge;
  /** Gateway routes by "METHOD /path"; change them at will during a test. */
  routes: Map<string, Handler>;
  /** Native commands other than the proxy, by name. */
  commands: Map<string, Handler>;
  /** The proxied gateway requests as "METHOD /path" with their bodies, in order. */
  requests(): { route: string; body: unknown }[];
  /** The arguments of each call of a native command. */
  callsOf(cmd: string): Record<string, unknown>[];
}

export function installLibraryShell(
  routes: Record<string, Handler> = {},
  commands: Record<string, Handler> = {},
): LibraryShell {
  const shell: LibraryShell = {
    bridge: undefined as unknown as FakeBridge,
    routes: new Map(Object.entries(routes)),
    commands: new Map(Object.entries(commands)),
    requests: () =>
      shell.bridge.calls
        .filter((c) => c.cmd === "library_request")
        .map((c) => {
          const request = (c.args as { args: { method: string; path: string; body?: unknown } }).args;
          return { route: `${request.method} ${request.path}`, body: request.body };
        }),
    callsOf: (cmd) => shell.bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args as Record<string, unknown>),
  };
  shell.bridge = installFakeBridge(async (cmd, args) => {
    if (cmd === "library_request") {
      const request = args.args as { method: string; path: string; body?: unknown };
      const route = `${request.method} ${request.path}`;
      const handler = shell.routes.get(route);
      if (handler === undefined) throw `HTTP 404: no route for ${route}`;
      return handler(request.body, args);
    }
    const handler = shell.commands.get(cmd);
    if (handler === undefined) throw `unexpected command ${cmd}`;
    return handler(args, args);
  });
  return shell;
}
