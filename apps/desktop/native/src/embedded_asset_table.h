// The table of the user interface's files, generated at build time from apps/desktop/dist (see
// tools/asset_pack).
#pragma once

#include "shell/assets/asset_table.h"

namespace kestrovale::app {

shell::AssetTable embedded_asset_table();

}  // namespace kestrovale::app
