// The shell core's catalogues: one allow and one deny permission per command, and a default set
// per namespace.
#include <array>
#include <string_view>

#include "shell/acl/manifests_internal.h"

namespace kestrovale::shell::acl {
namespace {

using std::string_view;

// Each namespace: the commands of its default set in the set's order, then the others.
constexpr std::array<string_view, 7> kAppDefault{
    "version",           "name",           "shell_version", "identifier", "bundle_type",
    "register_listener", "remove_listener"};
// These seven commands get allow and deny permissions too but stay out of the default set, so a
// window that needs app_hide must name "core:app:allow-app-hide" itself. Moving a name up to
// kAppDefault would grant it wherever "core:app:default" or "core:default" is held.
constexpr std::array<string_view, 7> kAppOther{
    "app_hide",          "app_show",      "default_window_icon", "fetch_data_store_identifiers",
    "remove_data_store", "set_app_theme", "set_dock_visibility"};

// The whole namespace is in its default set: four commands give eight permissions, and
// "core:event:default" expands to allow-listen, allow-unlisten, allow-emit and allow-emit-to. The
// names keep their underscores here because this text is stored as the command; only the
// permission identifiers are hyphenated.
constexpr std::array<string_view, 4> kEventDefault{"listen", "unlisten", "emit", "emit_to"};

// No second list goes with this one, so a command added here is granted wherever the default set
// is held. A command that should be granted only by name needs a separate list, passed as the
// second argument of core_manifest.
constexpr std::array<string_view, 5> kImageDefault{"new", "from_bytes", "from_path", "rgba",
                                                   "size"};

// The count in the type must follow the list. Too small a count does not compile, but too large a
// one does and leaves empty names at the end, which would become permissions called "allow-" and
// "deny-".
constexpr std::array<string_view, 22> kMenuDefault{"new",
                                                   "append",
                                                   "prepend",
                                                   "insert",
                                                   "remove",
                                                   "remove_at",
                                                   "items",
                                                   "get",
                                                   "popup",
                                                   "create_default",
                                                   "set_as_app_menu",
                                                   "set_as_window_menu",
                                                   "text",
                                                   "set_text",
                                                   "is_enabled",
                                                   "set_enabled",
                                                   "set_accelerator",
                                                   "set_as_windows_menu_for_nsapp",
                                                   "set_as_help_menu_for_nsapp",
                                                   "is_checked",
                                                   "set_checked",
                                                   "set_icon"};

// The members of "core:path:default" keep this order, from allow-resolve-directory to
// allow-is-absolute.
constexpr std::array<string_view, 8> kPathDefault{
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute"};

// kWindowOther has a close as well. The two do not collide, since each namespace has its own
// manifest: this one is "core:resources:allow-close", the other "core:window:allow-close".
constexpr std::array<string_view, 1> kResourcesDefault{"close"};

// Eleven commands make twenty-two permissions. "new" and "set_icon" also stand in the menu list,
// which is fine because a name has to be unique within one manifest only.
constexpr std::array<string_view, 11> kTrayDefault{"new",
                                                   "get_by_id",
                                                   "remove_by_id",
                                                   "set_icon",
                                                   "set_menu",
                                                   "set_tooltip",
                                                   "set_title",
                                                   "set_visible",
                                                   "set_temp_dir_path",
                                                   "set_icon_as_template",
                                                   "set_show_menu_on_left_click"};

// The default set covers four of the namespace's eighteen commands; the other fourteen follow in
// kWebviewOther.
constexpr std::array<string_view, 4> kWebviewDefault{"get_all_webviews", "webview_position",
                                                     "webview_size", "internal_toggle_devtools"};
// A permission covers exactly the command it names. Holding allow-webview-size from the default
// set therefore does not allow set_webview_size, which needs
// "core:webview:allow-set-webview-size".
constexpr std::array<string_view, 14> kWebviewOther{"clear_all_browsing_data",
                                                    "create_webview",
                                                    "create_webview_window",
                                                    "print",
                                                    "reparent",
                                                    "set_webview_auto_resize",
                                                    "set_webview_background_color",
                                                    "set_webview_focus",
                                                    "set_webview_position",
                                                    "set_webview_size",
                                                    "set_webview_zoom",
                                                    "webview_close",
                                                    "webview_hide",
                                                    "webview_show"};

// internal_toggle_maximize is a command of its own, apart from toggle_maximize in kWindowOther:
// the default set grants the first and not the second.
constexpr std::array<string_view, 26> kWindowDefault{
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "internal_toggle_maximize"};
// With the twenty-six defaults these make seventy-six commands and 152 permissions. Several names
// differ from a default only by their prefix, such as set_enabled beside is_enabled, so check
// which list a name belongs in before moving it.
constexpr std::array<string_view, 50> kWindowOther{"center",
                                                   "close",
                                                   "create",
                                                   "destroy",
                                                   "hide",
                                                   "maximize",
                                                   "minimize",
                                                   "request_user_attention",
                                                   "set_always_on_bottom",
                                                   "set_always_on_top",
                                                   "set_background_color",
                                                   "set_badge_count",
                                                   "set_badge_label",
                                                   "set_closable",
                                                   "set_content_protected",
                                                   "set_cursor_grab",
                                                   "set_cursor_icon",
                                                   "set_cursor_position",
                                                   "set_cursor_visible",
                                                   "set_decorations",
                                                   "set_effects",
                                                   "set_enabled",
                                                   "set_focus",
                                                   "set_focusable",
                                                   "set_fullscreen",
                                                   "set_icon",
                                                   "set_ignore_cursor_events",
                                                   "set_max_size",
                                                   "set_maximizable",
                                                   "set_min_size",
                                                   "set_minimizable",
                                                   "set_overlay_icon",
                                                   "set_position",
                                                   "set_progress_bar",
                                                   "set_resizable",
                                                   "set_shadow",
                                                   "set_simple_fullscreen",
                                                   "set_size",
                                                   "set_size_constraints",
                                                   "set_skip_taskbar",
                                                   "set_theme",
                                                   "set_title",
                                                   "set_title_bar_style",
                                                   "set_visible_on_all_workspaces",
                                                   "show",
                                                   "start_dragging",
                                                   "start_resize_dragging",
                                                   "toggle_maximize",
                                                   "unmaximize",
                                                   "unminimize"};

// The aggregate's default set, in its order.
constexpr std::array<string_view, 9> kCoreDefaultSets{
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// Both lists get permission pairs, but only the first reaches the default set. The spans merely
// view the constant arrays above, while the manifest keeps strings of its own, so it does not
// depend on the arguments after the call. Leaving out `other_commands` gives a namespace whose
// default set allows all its commands.
Manifest core_manifest(Names default_commands, Names other_commands = {}) {
  // The same list is passed twice: once to create the pairs and once to fill the default set.
  // Every member of the set therefore names a permission that exists in this manifest.
  Manifest manifest = command_manifest(default_commands, default_commands);
  // This adds permissions and leaves the default set as it is. A name that stood in both lists
  // would keep its first pair and remain a default.
  add_command_pairs(manifest, other_commands);
  return manifest;
}

}  // namespace

// Adds ten manifests: the aggregate and nine namespaces. The order of the calls does not matter,
// because the aggregate refers to the others by name and those names are looked up only when a
// reference is resolved.
void add_core_manifests(ManifestMap& manifests) {
  // The aggregate owns no permissions, only a default set, so "core:default" resolves but there is
  // no "core:allow-version".
  Manifest core;
  // command_manifest sets this identifier for the other manifests; the aggregate is built without
  // it and has to do so itself.
  core.default_set.identifier = "default";
  // These members are full references with a manifest key, unlike the bare "allow-version" form
  // inside a namespace, because they point into other manifests. Expanded recursively,
  // "core:default" gives "core:path:default" first, then its eight allow permissions, and after
  // all nine sets 88 permissions in total.
  core.default_set.members.assign(kCoreDefaultSets.begin(), kCoreDefaultSets.end());
  manifests.emplace("core", std::move(core));
  // The key itself contains a colon, so in "core:app:allow-version" the identifier is the part
  // after the last colon. Each key must match its entry in kCoreDefaultSets, or "core:default"
  // would name a set that no manifest holds.
  manifests.emplace("core:app", core_manifest(kAppDefault, kAppOther));
  manifests.emplace("core:event", core_manifest(kEventDefault));
  manifests.emplace("core:image", core_manifest(kImageDefault));
  manifests.emplace("core:menu", core_manifest(kMenuDefault));
  manifests.emplace("core:path", core_manifest(kPathDefault));
  manifests.emplace("core:resources", core_manifest(kResourcesDefault));
  manifests.emplace("core:tray", core_manifest(kTrayDefault));
  // Only app, webview and window pass a second list; without it their remaining commands would
  // have no permission that could be referenced.
  manifests.emplace("core:webview", core_manifest(kWebviewDefault, kWebviewOther));
  manifests.emplace("core:window", core_manifest(kWindowDefault, kWindowOther));
}

}  // namespace kestrovale::shell::acl
