import { ScreenPlaceholder } from "../app/ScreenPlaceholder";

/** The code editor view; a module of its own, loaded when the editor is first shown. */
export default function CodeEditorView() {
  return <ScreenPlaceholder name="Editor" />;
}
