// Keeps the one gateway connection in step with the signed-in user and the workspace: connects
// once signed in with the workspace settings loaded, reconnects when an input changes or the
// native client reports "reconnecting", and resumes the previous gateway session when it can.
import { useStore } from "jotai";
import { useEffect, useRef, useState } from "react";

import { refreshTokens } from "../lib/api-client";
import { APP_VERSION, GATEWAY_HTTP, GATEWAY_WS } from "../lib/config";
import { helloPlatform } from "../lib/desktop-runtime-contract";
import { getOrCreateDeviceId } from "../lib/device-id";
import { failureText } from "../lib/app/error-text";
import { sendWorkspaceRuntimeMessage } from "../lib/gateway/gateway-send";
import { resolveHelloToken } from "../lib/gateway/hello-token";
import { isNativeRuntime } from "../lib/native-bridge";
import { SessionSnapshotClient, setSessionSnapshotClient } from "../lib/session-snapshot";
import { loadRefreshToken, saveRefreshToken } from "../lib/token-store";
import { setupToolChunkListener } from "../lib/tool-chunk-listener";
import { workspaceIdOf } from "../lib/workspace/workspace-id";
import { dispatchWsEvent, getWsResumeSnapshot, type JotaiStore } from "../lib/ws-dispatch";
import { useAuthStore } from "../stores/auth-store";
import { useConnectionStore } from "../stores/connection-store";
import { useSessionStore } from "../stores/session-store";
import { Channel, wsConnect, wsDisconnect, wsSend, type WsConnectOpts, type WsEvent } from "../types/native-ipc";

const CONNECT_FAILED = "Could not reach the Kestrovale gateway.";
const SYNC_FAILED = "Could not sync the active desktop conversation.";

// Raised by every attempt: only the newest may change the stores or dispatch events.
let activeConnectionEpoch = 0;

interface Attempt {
  epoch: number;
  cancelled: boolean;
}

const isCurrent = (attempt: Attempt) => !attempt.cancelled && attempt.epoch === activeConnectionEpoch;
const ignore = () => {};

async function refreshForHello(): Promise<string | null> {
  if (isNativeRuntime()) return (await refreshTokens(GATEWAY_HTTP)).accessToken;
  const stored = loadRefreshToken();
  if (stored === null) return null;
  const refreshed = await refreshTokens(GATEWAY_HTTP, stored);
  if (refreshed.refreshToken) saveRefreshToken(refreshed.refreshToken);
  return refreshed.accessToken;
}

function connectOptions(token: string, deviceId: string, workspaceRoot: string | null): WsConnectOpts {
  const workspace = useSessionStore.getState().workspace;
  const opts: WsConnectOpts = {
    url: GATEWAY_WS,
    token,
    ...getWsResumeSnapshot(workspaceRoot),
    deviceId,
    platform: helloPlatform(),
    clientVersion: APP_VERSION,
  };
  const workspaceId = workspaceIdOf(workspace);
  if (workspace !== null) opts.workspaceRoot = workspace.path;
  if (workspaceId !== null) opts.workspaceId = workspaceId;
  return opts;
}

// The native connect and disconnect commands may run concurrently, and the later one to take
// the connection wins: a disconnect left over from a finished attempt could otherwise stop the
// connection of the attempt after it. The page's connection commands therefore run one after
// the other, in the order they were asked for.
let connectionCommands: Promise<unknown> = Promise.resolve();
function inOrder<T>(command: () => Promise<T>): Promise<T> {
  const result = connectionCommands.then(command, command);
  connectionCommands = result.catch(ignore);
  return result;
}
const disconnect = () => inOrder(wsDisconnect);

/** One connection attempt; `onFailed` makes the next change of an input try again. */
async function connect(attempt: Attempt, accessToken: string, jotaiStore: JotaiStore, onFailed: () => void) {
  setSessionSnapshotClient(new SessionSnapshotClient(wsSend));
  void setupToolChunkListener().catch(ignore);
  let deviceId: string;
  try {
    deviceId = await getOrCreateDeviceId();
  } catch {
    onFailed();
    return;
  }
  if (!isCurrent(attempt)) return;
  const events = new Channel<WsEvent>();
  events.onmessage = (event) => {
    if (isCurrent(attempt)) dispatchWsEvent(event, jotaiStore);
  };
  const workspaceRoot = useSessionStore.getState().workspace?.path ?? null;
  useSessionStore.getState().setRuntimeSessionId(null);
  useConnectionStore.setState({ runtimeState: "awaiting_handshake", lastError: null, status: "connecting" });

  const token = await resolveHelloToken(accessToken, refreshForHello);
  if (!isCurrent(attempt)) return;
  await disconnect().catch(ignore);
  if (!isCurrent(attempt)) return;
  try {
    await inOrder(() => wsConnect(connectOptions(token, deviceId, workspaceRoot), events));
    if (attempt.cancelled && attempt.epoch === activeConnectionEpoch) await disconnect().catch(ignore);
  } catch (error) {
    if (attempt.cancelled) return;
    useConnectionStore.setState({
      status: "disconnected",
      runtimeState: "idle",
      lastError: failureText(error, CONNECT_FAILED),
    });
    onFailed();
  }
}

function useActiveConversationSync(signedIn: boolean): void {
  const runtimeSessionId = useSessionStore((s) => s.runtimeSessionId);
  const conversationId = useSessionStore((s) => s.conversationId);
  const workspaceId = useSessionStore((s) => workspaceIdOf(s.workspace));
  const lastKey = useRef<string | null>(null);

  useEffect(() => {
    if (!signedIn || runtimeSessionId === null || conversationId === null) {
      lastKey.current = null;
      return;
    }
    const key = `${runtimeSessionId}:${conversationId}:${workspaceId ?? ""}`;
    if (key === lastKey.current) return;
    lastKey.current = key;
    const data: Record<string, string> = { conversationId, targetSession: runtimeSessionId };
    if (workspaceId !== null) data.workspaceId = workspaceId;
    data.timestamp = new Date().toISOString();
    sendWorkspaceRuntimeMessage({ type: "set_active_conversation", data }).catch((error: unknown) => {
      if (lastKey.current === key) lastKey.current = null;
      useConnectionStore.getState().setError(failureText(error, SYNC_FAILED));
    });
  }, [signedIn, runtimeSessionId, conversationId, workspaceId]);
}

export function useWs(): { send: typeof wsSend } {
  const status = useAuthStore((s) => s.status);
  const accessToken = useAuthStore((s) => s.accessToken);
  const hydrated = useSessionStore((s) => s.hydrated);
  const workspacePath = useSessionStore((s) => s.workspace?.path ?? null);
  const jotaiStore = useStore();
  const [reconnectCounter, setReconnectCounter] = useState(0);
  // The inputs of the connection that was started, null when none stands.
  const connectedKey = useRef<string | null>(null);
  const signedIn = status === "signed_in" && accessToken !== null && accessToken !== "";

  useEffect(() => {
    if (!signedIn || accessToken === null) {
      // The user-scoped reset and the resume reset run once when the session or its token goes,
      // in the runtime's binding to the signed-in user; this effect runs again while signed out.
      connectedKey.current = null;
      useSessionStore.getState().clearRuntimeState();
      return;
    }
    if (!hydrated) return;
    const key = JSON.stringify([accessToken, workspacePath, reconnectCounter]);
    if (connectedKey.current === key) return;
    connectedKey.current = key;
    activeConnectionEpoch += 1;
    const attempt: Attempt = { epoch: activeConnectionEpoch, cancelled: false };
    void connect(attempt, accessToken, jotaiStore, () => {
      if (connectedKey.current === key) connectedKey.current = null;
    });
    return () => {
      attempt.cancelled = true;
      connectedKey.current = null;
      if (attempt.epoch !== activeConnectionEpoch) return;
      useSessionStore.getState().clearRuntimeState();
      setSessionSnapshotClient(null);
      void disconnect().catch(ignore);
    };
  }, [signedIn, accessToken, hydrated, workspacePath, reconnectCounter, jotaiStore]);

  // The native client reports "reconnecting" after its back-off; each such period starts one new
  // connection, which carries the resume data. The native back-off paces the retries.
  useEffect(() => {
    if (!signedIn) return;
    let handled = useConnectionStore.getState().status === "reconnecting";
    return useConnectionStore.subscribe((state) => {
      if (state.status !== "reconnecting") {
        handled = false;
        return;
      }
      if (handled) return;
      handled = true;
      connectedKey.current = null;
      useSessionStore.getState().clearRuntimeState();
      void disconnect()
        .catch(ignore)
        .then(() => setReconnectCounter((n) => n + 1));
    });
  }, [signedIn]);

  useActiveConversationSync(signedIn);
  return { send: wsSend };
}
