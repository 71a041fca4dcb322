// The browser commands: browser_create_session starts a local Chromium-family browser with a
// temporary profile and opens one page in it; browser_navigate, browser_screenshot,
// browser_click, browser_type and browser_get_elements act on that page over the DevTools
// protocol; browser_close_session ends the browser and removes its profile. Every command answers
// {"success", "result"} or {"success", "error"} and fails the call only for unreadable arguments.
#pragma once

namespace kestrovale::app {
class Router;
}

namespace kestrovale::app::commands::browser {

struct BrowserRuntimeState;

// Registers the seven commands. They keep their sessions in the managed BrowserRuntimeState.
void register_browser_commands(Router& router);

// The program's end: closes every session still in `state`, in the map's order, as the state's
// destruction would (browser killed, profile folder removed). Blocks: not on an event-loop worker.
void close_all_browser_sessions(BrowserRuntimeState& state);

}  // namespace kestrovale::app::commands::browser
