#include "os/launcher_entry.h"

#include <gio/gio.h>

#include <string>

#include "os/glib_ptr.h"

namespace kestrovale::os {
namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kSignal = "Update";
constexpr const char* kObjectPath = "/com/kestrovale/desktop/LauncherEntry";
constexpr std::string_view kUnknownFailure = "the session bus reported a failure without a reason";

Error failure(GError* error) { return error_from(GErrorPtr(error), kUnknownFailure); }

}  // namespace

Result<void> publish_launcher_count(std::string_view desktop_id,
                                    std::optional<std::int64_t> count) {
  GError* error = nullptr;
  auto bus = GObjectPtr<GDBusConnection>::take(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (bus.get() == nullptr) return failure(error);

  const std::string app_uri = "application://" + std::string(desktop_id);
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&properties, "{sv}", "count-visible",
                        g_variant_new_boolean(count.has_value()));
  GVariant* parameters = g_variant_new("(sa{sv})", app_uri.c_str(), &properties);
  if (!g_dbus_connection_emit_signal(bus.get(), nullptr, kObjectPath, kInterface, kSignal,
                                     parameters, &error)) {
    return failure(error);
  }
  // Emitting only queues the message; a flush makes a closed bus show up here.
  if (!g_dbus_connection_flush_sync(bus.get(), nullptr, &error)) return failure(error);
  return {};
}

}  // namespace kestrovale::os
