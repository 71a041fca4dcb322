// The page scripts of the plug-ins, built into the program from the .js files beside this header.
// Each runs once per top-level page of the app's own origin, after the page bridge.
#pragma once

#include <string_view>

namespace kestrovale::shell::page_scripts {

// window.alert(text) → "plugin:dialog|message", returning at once.
extern const std::string_view kDialog;
// window.Notification → the notification plug-in's commands.
extern const std::string_view kNotification;
// Clicks on links that open a new window → "plugin:opener|open_url".
extern const std::string_view kOpener;

}  // namespace kestrovale::shell::page_scripts
