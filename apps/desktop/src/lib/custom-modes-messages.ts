// The gateway's custom mode messages: list and change replies, generated drafts and errors.
import { useCustomModesStore } from "../stores/custom-modes-store";
import { useTimelineStore } from "../stores/timeline-store";
import { coerceCustomMode, coerceCustomModes, coerceGeneratedDraft, readGeneratedUsage } from "./custom-modes";
import { readText, type GatewayMessage, type JsonObject } from "./gateway/gateway-message";

const INVALID_DRAFT = "Generated mode payload was invalid.";
const REQUEST_FAILED = "Custom mode request failed.";

function handleResponse(payload: JsonObject): void {
  const store = useCustomModesStore.getState();
  switch (payload.type) {
    case "mode_list":
      store.replaceModes(coerceCustomModes(payload.modes));
      return;
    case "mode_created":
    case "mode_updated":
    case "mode_imported":
    case "mode_shared": {
      const mode = coerceCustomMode(payload.mode);
      if (mode !== null) store.upsertMode(mode);
      if (payload.type === "mode_created" && store.generatedDraft !== null) store.clearGeneratedDraft();
      useCustomModesStore.setState({ switching: false, error: null });
      return;
    }
    case "mode_deleted": {
      const id = readText(payload.modeId);
      if (id !== null) store.removeMode(id);
      useCustomModesStore.setState({ switching: false, error: null });
      return;
    }
    case "mode_switched":
      store.activateMode(coerceCustomMode(payload.mode));
      return;
    case "mode_generate_cancelled":
      store.clearGeneratedDraft();
      store.setError(null);
      return;
    default:
      return;
  }
}

export function handleCustomModesMessage(message: GatewayMessage, payload: JsonObject): void {
  const store = useCustomModesStore.getState();
  switch (message.type) {
    case "custom_modes_response":
      handleResponse(payload);
      return;
    case "mode.generated": {
      const draft = coerceGeneratedDraft(payload.draft);
      if (draft === null) {
        store.setGenerating(false);
        store.setError(INVALID_DRAFT);
      } else {
        store.setGeneratedDraft(draft, readGeneratedUsage(payload.tokensUsed));
      }
      return;
    }
    case "mode_error": {
      const text = readText(message.error) ?? readText(payload.error) ?? REQUEST_FAILED;
      useCustomModesStore.setState({ loading: false, switching: false, generating: false, error: text });
      useTimelineStore.getState().appendSystemNotice({ variant: "error", text });
      return;
    }
    default:
      return;
  }
}
