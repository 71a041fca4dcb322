import { MOBILE_PREVIEW_DEVICE_PRESETS, type MobilePreviewDevicePreset } from "../../lib/mobile-preview";

export interface PreviewToolbarProps {
  device: MobilePreviewDevicePreset;
  onSelectDevice: (preset: MobilePreviewDevicePreset) => void;
  /** Reload, Restart and Clear cache are off without a session or while one of them runs. */
  sessionActionsDisabled: boolean;
  onReload: () => void;
  onRestart: () => void;
  onClearCache: () => void;
  consoleOpen: boolean;
  onToggleConsole: () => void;
  pinned: boolean;
  onTogglePinned: () => void;
  onClose: () => void;
}

const control =
  "flex h-7 w-7 items-center justify-center rounded text-sm text-neutral-300 hover:bg-white/10 disabled:opacity-40 aria-pressed:bg-white/15";

/** The preview window's own title bar: device picker, session buttons, console, pin and close. */
export function PreviewToolbar(props: PreviewToolbarProps) {
  const { device, onSelectDevice, sessionActionsDisabled, consoleOpen, pinned } = props;
  return (
    <div className="flex h-10 shrink-0 items-center gap-1 border-b border-white/10 px-2">
      <select
        aria-label="Device preset"
        className="mr-auto min-w-0 rounded bg-neutral-900 px-1 py-0.5 text-xs text-neutral-200"
        value={device.id}
        onChange={(e) => {
          const preset = MOBILE_PREVIEW_DEVICE_PRESETS.find((p) => p.id === e.target.value);
          if (preset !== undefined) onSelectDevice(preset);
        }}
      >
        {MOBILE_PREVIEW_DEVICE_PRESETS.map((p) => (
          <option key={p.id} value={p.id}>
            {`${p.label} (${p.width}×${p.height})`}
          </option>
        ))}
      </select>
      <button
        type="button"
        aria-label="Reload"
        title="Reload (R)"
        className={control}
        disabled={sessionActionsDisabled}
        onClick={props.onReload}
      >
        ↻
      </button>
      <button
        type="button"
        aria-label="Restart"
        title="Restart (⌘R)"
        className={control}
        disabled={sessionActionsDisabled}
        onClick={props.onRestart}
      >
        ↺
      </button>
      <button
        type="button"
        aria-label="Clear cache"
        title="Restart with --clear"
        className={control}
        disabled={sessionActionsDisabled}
        onClick={props.onClearCache}
      >
        🗑
      </button>
      <button
        type="button"
        aria-label="Toggle console"
        title={consoleOpen ? "Hide console" : "Show console"}
        aria-pressed={consoleOpen}
        className={control}
        onClick={props.onToggleConsole}
      >
        ›_
      </button>
      <button
        type="button"
        aria-label="Toggle always on top"
        title={pinned ? "Unpin window" : "Pin window on top"}
        aria-pressed={pinned}
        className={control}
        onClick={props.onTogglePinned}
      >
        📌
      </button>
      <button
        type="button"
        aria-label="Close"
        title="Close preview"
        className={`${control} text-red-300 hover:bg-red-500/20`}
        onClick={props.onClose}
      >
        ✕
      </button>
    </div>
  );
}
