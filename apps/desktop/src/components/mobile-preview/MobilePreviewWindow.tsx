import { ScreenPlaceholder } from "../app/ScreenPlaceholder";

/** The root of the "mobile-preview" window. */
export function MobilePreviewWindow() {
  return <ScreenPlaceholder name="Mobile preview" />;
}
