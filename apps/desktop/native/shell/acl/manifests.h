// The permission catalogues the shell carries: the nine namespaces of the shell core and the
// aggregate "core", the plug-ins deep-link, dialog, log, notification, opener, store, vault and
// updater, and the file-system catalogue "fs" (data only: the shell has no such plug-in).
#pragma once

#include "shell/acl/authority.h"

namespace kestrovale::shell::acl {

// All nineteen manifests, keyed "core", "core:" + namespace, or the plug-in's namespace.
ManifestMap builtin_manifests();

}  // namespace kestrovale::shell::acl
