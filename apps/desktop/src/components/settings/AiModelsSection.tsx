import { ProviderModelPicker } from "../provider/ProviderModelPicker";
import { ByokPanel } from "./ByokPanel";

/** The content of the settings page's "AI Models" section: the provider and model selection, then the bring-your-own-key panel. */
export function AiModelsSection() {
  return (
    <div className="space-y-3">
      <p className="text-[11px] font-medium tracking-wide text-neutral-500">Selection</p>
      <ProviderModelPicker />
      <p className="text-xs text-neutral-500">
        Selection persists across sessions and surfaces. Same control as the chat header.
      </p>
      <div className="mt-4 border-t border-neutral-800 pt-4">
        <ByokPanel />
      </div>
    </div>
  );
}
