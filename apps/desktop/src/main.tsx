import "./lib/i18n";

import { createRoot } from "react-dom/client";

import App from "./App";
import { BootRoot } from "./components/app/BootRoot";
import { MobilePreviewWindow } from "./components/mobile-preview/MobilePreviewWindow";
import { detectPlatform, isMobilePreviewRoute } from "./lib/app/boot";
import { initializeDesktopSentry } from "./lib/sentry";

initializeDesktopSentry();
document.documentElement.dataset.platform = detectPlatform();

const Root = isMobilePreviewRoute() ? MobilePreviewWindow : App;
const container = document.getElementById("root");
if (container !== null) {
  createRoot(container).render(
    <BootRoot>
      <Root />
    </BootRoot>,
  );
}
