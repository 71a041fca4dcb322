import {
  browserSessionLabel,
  browserSessionTone,
  useBrowserAutomationStore,
  type BrowserSession,
} from "../../stores/browser-automation-store";
import { useCapabilityStore } from "../../stores/capability-store";
import { usePreviewStore } from "../../stores/preview-store";
import { useSessionStore } from "../../stores/session-store";
import { Dot, Panel } from "./CockpitParts";

const MAX_SHOWN_TUNNELS = 3;

function UnsupportedCard({ inContract }: { inContract: boolean }) {
  const tunnels = usePreviewStore((s) => s.tunnels);
  return (
    <div className="flex flex-col gap-2 rounded border border-neutral-800 p-2 text-xs">
      <div className="flex items-center justify-between gap-2">
        <h4 className="font-medium text-neutral-200">Browser automation</h4>
        <span className="rounded border border-neutral-700 px-1.5 py-0.5 text-[10px] text-neutral-400">
          Unsupported on Desktop
        </span>
      </div>
      <p className="text-neutral-400">
        Desktop does not advertise <code className="font-mono">browser</code> in this build. Headless browser actions
        stay disabled until a native runtime is wired.
      </p>
      {!inContract && (
        <p className="text-neutral-500">
          Browser automation is not part of the Desktop runtime contract for this client.
        </p>
      )}
      {tunnels.length > 0 && (
        <div className="rounded border border-dashed border-neutral-700 p-2">
          <div className="text-neutral-300">Preview tunnels (context only)</div>
          <p className="text-neutral-500">
            Preview tunnels are not browser automation — they share URLs but do not drive a headless browser.
          </p>
          <ul aria-label="Preview tunnels" className="mt-1 font-mono text-neutral-400">
            {tunnels.slice(0, MAX_SHOWN_TUNNELS).map((tunnel) => (
              <li key={tunnel.port}>
                :{tunnel.port} → {tunnel.url}
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}

function SessionRow({ session }: { session: BrowserSession }) {
  const last = session.actions.at(-1);
  return (
    <li className="flex flex-col gap-0.5 rounded border border-neutral-800 px-2 py-1.5 text-xs">
      <div className="flex items-center gap-2">
        <Dot tone={browserSessionTone(session.status)} />
        <span className="truncate text-neutral-200">{session.title ?? session.url ?? "Browser session"}</span>
        <span className="ml-auto shrink-0 text-neutral-400">{browserSessionLabel(session.status)}</span>
      </div>
      {session.url !== null && <div className="truncate font-mono text-neutral-500">{session.url}</div>}
      {session.failureReason !== undefined && <div className="text-red-400">{session.failureReason}</div>}
      {last !== undefined && (
        <div className="text-neutral-500">
          Last: {last.kind} · {last.summary}
          {last.status === "failed" && last.failureReason !== undefined && ` (${last.failureReason})`}
        </div>
      )}
    </li>
  );
}

function SessionList() {
  const conversationId = useSessionStore((s) => s.conversationId);
  const sessions = useBrowserAutomationStore((s) => s.sessions);
  const shown = sessions.filter((session) => session.conversationId === conversationId);
  if (shown.length === 0) {
    return (
      <p className="text-xs text-neutral-500">
        Browser surface is enabled. No active automation sessions yet — start one through the agent to populate this
        panel.
      </p>
    );
  }
  return (
    <ul aria-label="Browser sessions" className="flex flex-col gap-2">
      {shown.map((session) => (
        <SessionRow key={session.id} session={session} />
      ))}
    </ul>
  );
}

/** The agent's browser sessions of the conversation in the chat, once the desktop offers browser. */
export function BrowserAutomationPanel() {
  const hydrated = useCapabilityStore((s) => s.hydrated);
  const clientBrowser = useCapabilityStore((s) => s.features.client.browser === true);
  const roleBrowser = useCapabilityStore((s) => s.features.role.browser === true);

  let body;
  if (!hydrated) body = <p className="text-xs text-neutral-500">Waiting for capability handshake…</p>;
  else if (!clientBrowser) body = <UnsupportedCard inContract={roleBrowser} />;
  else body = <SessionList />;

  return (
    <Panel title="Browser automation" meta="Desktop runtime">
      {body}
    </Panel>
  );
}
