// The one way the page sends a record to the gateway: serialised as JSON and handed to the native
// WebSocket client as one text frame.
import { wsSend } from "../../types/native-ipc";

/** Sends `message` as one frame; rejects with the native failure (e.g. no connection). */
export function sendWorkspaceRuntimeMessage(message: object): Promise<void> {
  return wsSend(JSON.stringify(message));
}
