// The dialog plug-in ("dialog"): message boxes and file pickers for the pages, through the
// window shell's dialogs, and the page script that turns window.alert into a native message box.
#pragma once

#include <memory>

#include "shell/dialogs.h"
#include "shell/plugin.h"

namespace kestrovale::shell {

std::unique_ptr<Plugin> make_dialog_plugin(std::shared_ptr<DialogService> dialogs);

}  // namespace kestrovale::shell
