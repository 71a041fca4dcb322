// Which local agents are installed, for the library's chips and filters. Only the app's own agent
// is assumed until the desktop shell answers; a plain browser or a failed detection keeps that.
import { useEffect, useState } from "react";

import { isNativeRuntime } from "../lib/api-client";
import { detectAgents, type DetectedAgents } from "../types/native-ipc";

const START: DetectedAgents = { own: true, claude_code: false, codex: false, gemini: false };

export function useDetectedAgents(): DetectedAgents {
  const [detected, setDetected] = useState(START);
  useEffect(() => {
    if (!isNativeRuntime()) return;
    let live = true;
    detectAgents()
      .then((answer) => {
        if (live) setDetected(answer);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return detected;
}
