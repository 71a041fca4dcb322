import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import {
  bracketMatching,
  defaultHighlightStyle,
  foldGutter,
  foldKeymap,
  indentOnInput,
  syntaxHighlighting,
} from "@codemirror/language";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { Compartment, EditorState, Transaction } from "@codemirror/state";
import {
  crosshairCursor,
  drawSelection,
  dropCursor,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
} from "@codemirror/view";
import { useEffect, useRef } from "react";

import { languageOf } from "./code-languages";

const AMBER = "#fbbf24";

const darkTheme = EditorView.theme(
  {
    "&": { backgroundColor: "#0d1117", color: "#d6deeb", fontSize: "12.5px", height: "100%" },
    "&.cm-focused": { outline: "none" },
    ".cm-scroller": { fontFamily: "var(--font-mono)", lineHeight: "1.65" },
    ".cm-content": { padding: "16px 0", caretColor: AMBER },
    ".cm-line": { padding: "0 18px" },
    ".cm-cursor, .cm-dropCursor": { borderLeftColor: AMBER },
    ".cm-gutters": {
      backgroundColor: "#0d1117",
      color: "#667085",
      border: "none",
      borderRight: "1px solid rgba(255, 255, 255, 0.07)",
    },
    ".cm-activeLineGutter": { backgroundColor: "rgba(251, 191, 36, 0.08)", color: AMBER },
    ".cm-activeLine": { backgroundColor: "rgba(255, 255, 255, 0.035)" },
    "&.cm-focused > .cm-scroller > .cm-selectionLayer .cm-selectionBackground, .cm-selectionBackground, ::selection": {
      backgroundColor: "rgba(251, 191, 36, 0.22)",
    },
  },
  { dark: true },
);

interface Props {
  /** The file's absolute path: a new path builds a new surface. */
  path: string;
  name: string;
  value: string;
  onChange: (text: string) => void;
  onSave: () => void;
}

/** The editing surface: a CodeMirror view that reports every change of its text upward. */
export default function CodeMirrorEditor({ path, name, value, onChange, onSave }: Props) {
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const latest = useRef({ value, onChange, onSave });
  useEffect(() => {
    latest.current = { value, onChange, onSave };
  });
  const language = languageOf(name);
  const languageId = language?.id ?? "";

  useEffect(() => {
    if (host.current === null) return;
    const languageSlot = new Compartment();
    const editor = new EditorView({
      parent: host.current,
      state: EditorState.create({
        doc: latest.current.value,
        extensions: [
          lineNumbers(),
          highlightActiveLineGutter(),
          highlightSpecialChars(),
          history(),
          foldGutter(),
          drawSelection(),
          dropCursor(),
          rectangularSelection(),
          crosshairCursor(),
          indentOnInput(),
          bracketMatching(),
          highlightActiveLine(),
          highlightSelectionMatches(),
          syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
          languageSlot.of([]),
          EditorView.lineWrapping,
          keymap.of([
            {
              key: "Mod-s",
              preventDefault: true,
              run: () => {
                latest.current.onSave();
                return true;
              },
            },
            indentWithTab,
            ...defaultKeymap,
            ...historyKeymap,
            ...foldKeymap,
            ...searchKeymap,
          ]),
          darkTheme,
          EditorView.updateListener.of((update) => {
            if (update.docChanged) latest.current.onChange(update.state.doc.toString());
          }),
        ],
      }),
    });
    view.current = editor;
    let live = true;
    void languageOf(name)
      ?.load()
      .then((extension) => {
        if (live) editor.dispatch({ effects: languageSlot.reconfigure(extension) });
      })
      .catch(() => {
        // Without its language pack the file stays editable as plain text.
      });
    return () => {
      live = false;
      view.current = null;
      editor.destroy();
    };
    // The surface is rebuilt only for another file or language; the name serves the language.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, languageId]);

  // A change from outside (a file read, a reset) replaces the whole text, outside the undo history.
  useEffect(() => {
    const editor = view.current;
    if (editor === null || editor.state.doc.toString() === value) return;
    editor.dispatch({
      changes: { from: 0, to: editor.state.doc.length, insert: value },
      annotations: Transaction.addToHistory.of(false),
    });
  }, [value]);

  return <div ref={host} className="h-full min-h-0 overflow-hidden" />;
}
