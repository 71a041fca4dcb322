// A stand-in for the desktop shell's page bridge: records every call and answers through a
// handler the test gives; callbacks registered with transformCallback can be fired by id.
import { vi } from "vitest";

export interface FakeBridge {
  calls: { cmd: string; args: unknown }[];
  callbacks: Map<number, (payload: unknown) => void>;
  fire(id: number, payload: unknown): void;
}

export function installFakeBridge(
  answer: (cmd: string, args: Record<string, unknown>) => unknown = () => null,
): FakeBridge {
  const fake: FakeBridge = {
    calls: [],
    callbacks: new Map(),
    fire(id, payload) {
      fake.callbacks.get(id)?.(payload);
    },
  };
  let nextId = 1;
  window.__KESTROVALE__ = {
    invoke: vi.fn(async (cmd: string, args?: unknown) => {
      // The real bridge sends the arguments as JSON, which drops undefined members.
      const sent = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>;
      fake.calls.push({ cmd, args: sent });
      return answer(cmd, sent);
    }),
    transformCallback: (callback) => {
      const id = nextId++;
      fake.callbacks.set(id, callback);
      return id;
    },
    unregisterCallback: (id) => {
      fake.callbacks.delete(id);
    },
  };
  return fake;
}

/** Takes the stand-in away again: the page then runs as in a plain browser. */
export function removeFakeBridge(): void {
  delete window.__KESTROVALE__;
}
