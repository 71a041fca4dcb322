// What the custom modes panel asks of the gateway. Each send that fails leaves its mark on the
// store's error: the failure's own message when it is an exception, else the action's fixed text
// (the WebSocket's refusal is only a text such as "ws not connected").
import { useConnectionStore, type ConnectionStatus } from "../stores/connection-store";
import { useCustomModesStore } from "../stores/custom-modes-store";
import {
  serializeCustomModeDraft,
  serializeGeneratedDraft,
  type CustomModeDefinition,
  type CustomModeDraft,
} from "./custom-modes";
import { sendWorkspaceRuntimeMessage } from "./gateway/gateway-send";

const store = () => useCustomModesStore.getState();

const failureOf = (error: unknown, fixed: string) => (error instanceof Error ? error.message : fixed);

/** Sends; on failure runs `undo` and sets the error. Resolves whether the send went out. */
async function attempt(type: string, data: object, fixed: string, undo: () => void = () => {}): Promise<boolean> {
  try {
    await sendWorkspaceRuntimeMessage({ type, data });
    return true;
  } catch (error) {
    undo();
    store().setError(failureOf(error, fixed));
    return false;
  }
}

let listAskedOnThisConnection = false;
let boundToConnection = false;

// The panel may be closed while the connection drops; the next connection must ask again.
function bindToConnection(): void {
  if (boundToConnection) return;
  boundToConnection = true;
  useConnectionStore.subscribe((state, previous) => {
    if (state.status !== "connected" && previous.status === "connected") listAskedOnThisConnection = false;
  });
}

/** Asks for the list once per connection; any other status ends loading and generating. */
export function syncCustomModesWithConnection(status: ConnectionStatus): void {
  bindToConnection();
  if (status !== "connected") {
    listAskedOnThisConnection = false;
    useCustomModesStore.setState({ loading: false, generating: false });
    return;
  }
  if (listAskedOnThisConnection) return;
  listAskedOnThisConnection = true;
  useCustomModesStore.setState({ loading: true, error: null });
  void attempt("mode.list", {}, "Could not load custom modes.", () => {
    listAskedOnThisConnection = false;
    store().setLoading(false);
  });
}

export function forgetCustomModesRequestForTesting(): void {
  listAskedOnThisConnection = false;
}

/** The empty id clears the active mode here only; a mode is asked of the gateway. */
export function chooseCustomMode(modeId: string): Promise<boolean> {
  if (modeId === "") {
    store().clearActiveMode();
    return Promise.resolve(true);
  }
  useCustomModesStore.setState({ switching: true, error: null });
  return attempt("mode.switch", { modeId }, "Could not switch custom mode.", () => store().setSwitching(false));
}

/** "mode.update" for the edited mode, else "mode.create". */
export function saveCustomMode(draft: CustomModeDraft, editing: CustomModeDefinition | null): Promise<boolean> {
  store().setError(null);
  const serialized = serializeCustomModeDraft(draft);
  return editing === null
    ? attempt("mode.create", { mode: serialized }, "Could not save custom mode.")
    : attempt("mode.update", { modeId: editing.id, updates: serialized }, "Could not save custom mode.");
}

export function generateCustomMode(input: { description: string; model?: string }): Promise<boolean> {
  store().clearGeneratedDraft();
  useCustomModesStore.setState({ generating: true, error: null });
  const data: Record<string, string> = { description: input.description };
  if (input.model !== undefined) data.model = input.model;
  return attempt("mode.generate", data, "Could not generate custom mode.", () => store().setGenerating(false));
}

export function confirmGeneratedMode(draft: CustomModeDraft): Promise<boolean> {
  store().setError(null);
  return attempt("mode.generate.confirm", { draft: serializeGeneratedDraft(draft) }, "Could not save generated mode.");
}

/** Without a running generation or a waiting draft there is nothing to tell the gateway. */
export function cancelCustomModeGeneration(): Promise<boolean> {
  const { generating, generatedDraft } = store();
  if (!generating && generatedDraft === null) {
    store().clearGeneratedDraft();
    return Promise.resolve(true);
  }
  store().setError(null);
  return attempt("mode.generate.cancel", {}, "Could not cancel generated mode.");
}

export function deleteCustomMode(mode: CustomModeDefinition, confirm: (question: string) => boolean): Promise<boolean> {
  if (!confirm(`Delete "${mode.name}"?`)) return Promise.resolve(false);
  return attempt("mode.delete", { modeId: mode.id }, "Could not delete custom mode.");
}

export const duplicateCustomMode = (mode: CustomModeDefinition) =>
  attempt("mode.import", { templateId: mode.id }, "Could not duplicate custom mode.");

export const publishCustomMode = (mode: CustomModeDefinition) =>
  attempt("mode.share", { modeId: mode.id }, "Could not publish custom mode.");
