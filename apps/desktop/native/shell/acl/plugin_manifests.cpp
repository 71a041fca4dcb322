// The catalogues of the shell's plug-ins. Every command has an allow and a deny permission; the
// dialog's ask/confirm aliases and the opener's URL scope are the only other permissions.
#include <array>
#include <string_view>

#include "shell/acl/manifests_internal.h"

namespace kestrovale::shell::acl {
namespace {

using std::string_view;

constexpr std::array<string_view, 4> kDeepLink{"get_current", "is_registered", "register",
                                               "unregister"};
// Only get_current is granted by default; register, unregister and is_registered must each be
// referenced by name.
constexpr std::array<string_view, 1> kDeepLinkDefault{"get_current"};

constexpr std::array<string_view, 3> kDialog{"message", "open", "save"};
// The same three commands as kDialog in another order: this list fixes the order of the default
// set, the other only which permissions exist.
constexpr std::array<string_view, 3> kDialogDefault{"message", "save", "open"};

constexpr std::array<string_view, 1> kLog{"log"};

// Every notification command is in the default set, in this order.
constexpr std::array<string_view, 16> kNotificationDefault{"is_permission_granted",
                                                           "request_permission",
                                                           "notify",
                                                           "register_action_types",
                                                           "register_listener",
                                                           "cancel",
                                                           "get_pending",
                                                           "remove_active",
                                                           "get_active",
                                                           "check_permissions",
                                                           "show",
                                                           "batch",
                                                           "list_channels",
                                                           "delete_channel",
                                                           "create_channel",
                                                           "permission_state"};

constexpr std::array<string_view, 3> kOpener{"open_path", "open_url", "reveal_item_in_dir"};
constexpr std::array<string_view, 2> kOpenerDefault{"open_url", "reveal_item_in_dir"};
// Serves both as a member of the default set and as the permission's own key. Were the two to
// differ, "opener:default" would fail as an unknown permission.
constexpr string_view kOpenerUrlScope = "allow-default-urls";
// Extra defaults are taken as they stand, with no "allow-" put in front, so the constant carries
// the full identifier.
constexpr std::array<string_view, 1> kOpenerExtraDefault{kOpenerUrlScope};
// The addresses the opener may hand to the system: every mail, telephone and web address.
constexpr std::array<string_view, 4> kOpenerUrls{"mailto:*", "tel:*", "http://*", "https://*"};

// Every store command is in the default set, in this order.
constexpr std::array<string_view, 14> kStoreDefault{
    "load",  "get_store", "set",    "get",     "has",    "delete", "clear",
    "reset", "keys",      "values", "entries", "length", "reload", "save"};

constexpr std::array<string_view, 11> kVault{
    "create_client", "destroy",     "execute_procedure", "get_store_record",
    "initialize",    "load_client", "remove_secret",     "remove_store_record",
    "save",          "save_secret", "save_store_record"};
// Leaves out destroy, remove_secret and remove_store_record, which a window gets only by naming
// their allow permissions.
constexpr std::array<string_view, 8> kVaultDefault{
    "create_client", "get_store_record", "initialize",        "execute_procedure",
    "load_client",   "save_secret",      "save_store_record", "save"};

constexpr std::array<string_view, 4> kUpdater{"check", "download", "download_and_install",
                                              "install"};
constexpr std::array<string_view, 4> kUpdaterDefault{"check", "download", "install",
                                                     "download_and_install"};

// The default set holds neither alias, yet it already grants what they grant, since allow-message
// allows the same command.
Manifest dialog_manifest() {
  Manifest manifest = command_manifest(kDialog, kDialogDefault);
  // "ask" and "confirm" are message dialogs with other buttons.
  for (string_view alias : {"ask", "confirm"}) {
    // add_command_pairs cannot be used here: it would allow a command called "ask", while the one
    // to allow is "message".
    Permission allow = allowing("allow-" + std::string(alias), {"message"});
    Permission deny;
    deny.identifier = "deny-" + std::string(alias);
    // Denying an alias denies the shared command. "dialog:deny-ask" therefore yields a denial for
    // message, which confirm and plain messages use as well.
    deny.denied_commands = {"message"};
    manifest.permissions.emplace(allow.identifier, std::move(allow));
    manifest.permissions.emplace(deny.identifier, std::move(deny));
  }
  return manifest;
}

Manifest opener_manifest() {
  // The default set becomes allow-open-url, allow-reveal-item-in-dir and allow-default-urls. The
  // last has no permission behind it until the end of this function, which is early enough because
  // members are looked up by name later.
  Manifest manifest = command_manifest(kOpener, kOpenerDefault, kOpenerExtraDefault);
  Permission urls;
  urls.identifier = std::string(kOpenerUrlScope);
  // The scope list is optional and starts out absent, so it has to be created before anything can
  // be appended through it.
  urls.scope_allow.emplace();
  for (string_view url : kOpenerUrls)
    urls.scope_allow->push_back(nlohmann::ordered_json{{"url", url}});
  // With no command of its own, this permission puts its four addresses into the scope of the
  // whole opener namespace rather than that of open_url alone.
  manifest.permissions.emplace(urls.identifier, std::move(urls));
  return manifest;
}

}  // namespace

// Adds eight manifests under bare keys without a "core:" prefix, so no core default set reaches
// them: a window needs "dialog:default" or the like in addition to "core:default".
void add_plugin_manifests(ManifestMap& manifests) {
  manifests.emplace("deep-link", command_manifest(kDeepLink, kDeepLinkDefault));
  manifests.emplace("dialog", dialog_manifest());
  // One list serves as both commands and defaults, so "log:default" allows everything the
  // namespace has.
  manifests.emplace("log", command_manifest(kLog, kLog));
  manifests.emplace("notification", command_manifest(kNotificationDefault, kNotificationDefault));
  manifests.emplace("opener", opener_manifest());
  manifests.emplace("store", command_manifest(kStoreDefault, kStoreDefault));
  manifests.emplace("vault", command_manifest(kVault, kVaultDefault));
  manifests.emplace("updater", command_manifest(kUpdater, kUpdaterDefault));
}

}  // namespace kestrovale::shell::acl
