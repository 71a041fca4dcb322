import { lazy, Suspense, useEffect, useMemo, useState } from "react";

import { lineCount, isHtmlName, languageLabel, sizeText } from "../../lib/workspace/editor-format";
import { closeEditorAsking, closeTabAsking, saveActiveFile } from "../../lib/workspace/editor-actions";
import { PREVIEW_SANDBOX, previewDocument } from "../../lib/workspace/html-preview";
import { useSessionStore } from "../../stores/session-store";
import { isDirty, useWorkspaceStore, type OpenFile } from "../../stores/workspace-store";
import { CloseIcon } from "../icons";

// CodeMirror is fetched with the first file shown, not with the editor's frame.
const CodeMirrorEditor = lazy(() => import("./CodeMirrorEditor"));

function useSaveShortcut() {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.key.toLowerCase() !== "s") return;
      // The editing surface saves on its own binding and marks the event handled.
      if (event.defaultPrevented) return;
      event.preventDefault();
      saveActiveFile();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}

function TabRow({ tabs, activePath }: { tabs: OpenFile[]; activePath: string | null }) {
  const select = useWorkspaceStore((s) => s.selectEditorTab);
  return (
    <div role="tablist" aria-label="Open files" className="flex overflow-x-auto border-b border-neutral-900">
      {tabs.map((tab) => {
        const label = `${tab.entry.name}${isDirty(tab) ? " *" : ""}`;
        const active = tab.entry.path === activePath;
        return (
          <div
            key={tab.entry.path}
            className={`flex items-center gap-1 border-r border-neutral-900 pr-1 text-xs ${
              active ? "bg-surface-3 text-neutral-100" : "text-neutral-400 hover:bg-surface-2"
            }`}
          >
            <button
              type="button"
              role="tab"
              aria-selected={active}
              title={tab.entry.relPath}
              onClick={() => select(tab.entry.path)}
              className="py-1.5 pl-3"
            >
              {label}
            </button>
            <button
              type="button"
              aria-label={`Close ${tab.entry.name}`}
              onClick={() => void closeTabAsking(tab)}
              className="rounded p-0.5 text-neutral-500 hover:bg-surface-4 hover:text-neutral-200"
            >
              <CloseIcon className="size-3" />
            </button>
          </div>
        );
      })}
    </div>
  );
}

function EmptyEditor() {
  const fileError = useWorkspaceStore((s) => s.fileError);
  const fileLoading = useWorkspaceStore((s) => s.fileLoading);
  if (fileError !== null) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-1 text-sm">
        <p className="text-neutral-200">Could not open file</p>
        <p className="text-red-400">{fileError}</p>
      </div>
    );
  }
  return (
    <div className="flex flex-1 items-center justify-center text-sm text-neutral-500">
      {fileLoading ? "Opening file..." : "Select a file from the workspace tree."}
    </div>
  );
}

function ModeSwitch({ preview, onChange }: { preview: boolean; onChange: (preview: boolean) => void }) {
  const option = (label: string, on: boolean) => (
    <button
      type="button"
      aria-pressed={preview === on}
      onClick={() => onChange(on)}
      className={`px-2 py-0.5 ${preview === on ? "bg-surface-4 text-neutral-100" : "text-neutral-400"}`}
    >
      {label}
    </button>
  );
  return (
    <div role="group" aria-label="View" className="flex overflow-hidden rounded border border-neutral-800 text-xs">
      {option("Code", false)}
      {option("Preview", true)}
    </div>
  );
}

function Preview({ file, workspacePath }: { file: OpenFile; workspacePath: string }) {
  const html = file.content;
  const relPath = file.entry.relPath;
  const srcDoc = useMemo(() => previewDocument(html, workspacePath, relPath), [html, workspacePath, relPath]);
  return <iframe title="HTML preview" sandbox={PREVIEW_SANDBOX} srcDoc={srcDoc} className="h-full w-full bg-white" />;
}

/** The code editor view; a module of its own, loaded when the editor is first shown. */
export default function CodeEditorView() {
  const storePath = useWorkspaceStore((s) => s.workspacePath);
  const sessionPath = useSessionStore((s) => s.workspace?.path ?? null);
  const workspacePath = storePath ?? sessionPath;
  const tabs = useWorkspaceStore((s) => s.editorTabs);
  const file = useWorkspaceStore((s) => s.openFile);
  const fileLoading = useWorkspaceStore((s) => s.fileLoading);
  const saving = useWorkspaceStore((s) => s.saving);
  const errorText = useWorkspaceStore((s) => s.fileError ?? s.saveError);
  const update = useWorkspaceStore((s) => s.updateOpenFileContent);
  useSaveShortcut();

  // The switch goes back to "Code" whenever another file is shown.
  const activePath = file?.entry.path ?? null;
  const [mode, setMode] = useState({ path: activePath, preview: false });
  if (mode.path !== activePath) setMode({ path: activePath, preview: false });
  const html = file !== null && isHtmlName(file.entry.name);
  const preview = html && mode.preview && workspacePath !== null;
  const dirty = file !== null && isDirty(file);

  return (
    <section aria-label="Code editor" className="flex h-full min-h-0 w-full flex-col bg-[#0d1117]">
      {tabs.length > 0 && <TabRow tabs={tabs} activePath={activePath} />}
      {file === null ? (
        <EmptyEditor />
      ) : (
        <>
          <header className="flex items-center gap-3 border-b border-neutral-900 px-3 py-2 text-sm">
            <div className="min-w-0 flex-1">
              <h2 className="truncate font-medium text-neutral-100">{`${file.entry.name}${dirty ? " *" : ""}`}</h2>
              <p className="truncate text-xs text-neutral-500">{file.entry.relPath}</p>
            </div>
            <span className="rounded bg-surface-3 px-1.5 py-0.5 text-[10px] tracking-wide text-neutral-400">
              {languageLabel(file.entry.name)}
            </span>
            {html && (
              <ModeSwitch preview={mode.preview} onChange={(on) => setMode({ path: activePath, preview: on })} />
            )}
            {fileLoading && <span className="text-xs text-neutral-500">Loading</span>}
            {saving && <span className="text-xs text-neutral-500">Saving</span>}
            <button
              type="button"
              title="Save file"
              disabled={!dirty || saving || workspacePath === null}
              onClick={saveActiveFile}
              className="rounded bg-amber-500 px-2.5 py-1 text-xs font-medium text-neutral-950 disabled:opacity-40"
            >
              Save
            </button>
            <button
              type="button"
              aria-label="Close editor"
              title="Close editor"
              onClick={() => void closeEditorAsking()}
              className="rounded p-1 text-neutral-500 hover:bg-surface-3 hover:text-neutral-200"
            >
              <CloseIcon className="size-4" />
            </button>
          </header>
          {errorText !== null && <p className="bg-red-950/60 px-3 py-1.5 text-xs text-red-300">{errorText}</p>}
          <div className="min-h-0 flex-1">
            {preview ? (
              <Preview file={file} workspacePath={workspacePath} />
            ) : (
              <Suspense fallback={null}>
                <CodeMirrorEditor
                  path={file.entry.path}
                  name={file.entry.name}
                  value={file.content}
                  onChange={(text) => update(file.entry.path, text)}
                  onSave={saveActiveFile}
                />
              </Suspense>
            )}
          </div>
          <footer className="flex justify-between border-t border-neutral-900 px-3 py-1 text-xs text-neutral-500">
            <span>{`${lineCount(file.content)} lines | ${sizeText(file.entry.size)}`}</span>
            <span>{dirty ? "Unsaved changes" : "Saved"}</span>
          </footer>
        </>
      )}
    </section>
  );
}
