#include "shell/core_commands.h"

#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "os/known_folders.h"

namespace kestrovale::shell {
namespace {

constexpr std::string_view kMissingArgument = "missing or invalid argument `{}`";
constexpr std::string_view kUnknownDirectory = "unknown base directory `{}`";

std::string missing(std::string_view name) {
  return fmt::format(fmt::runtime(kMissingArgument), name);
}

const std::string* string_arg(const nlohmann::ordered_json& args, std::string_view name) {
  auto found = args.find(name);
  return found != args.end() && found->is_string() ? &found->get_ref<const std::string&>()
                                                   : nullptr;
}

std::optional<std::uint32_t> id_arg(const nlohmann::ordered_json& args, std::string_view name) {
  auto found = args.find(name);
  if (found == args.end() || !found->is_number_unsigned()) return std::nullopt;
  const auto value = found->get<std::uint64_t>();
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The base directories a page may resolve, by the names the page API uses.
os::Result<std::filesystem::path> base_directory(std::string_view name, const AppContext& context) {
  auto home = os::home_dir();
  auto data = os::data_home();
  if (!home.has_value()) return home.error();
  if (!data.has_value()) return data.error();
  const std::filesystem::path app = *data / context.config.identifier;
  if (name == "appData" || name == "appLocalData" || name == "appConfig") return app;
  if (name == "appLog") return app / "logs";
  if (name == "appCache") return *home / ".cache" / context.config.identifier;
  if (name == "home") return *home;
  if (name == "data" || name == "localData") return *data;
  if (name == "config") return *home / ".config";
  if (name == "cache") return *home / ".cache";
  if (name == "temp") return std::filesystem::temp_directory_path();
  return os::Error::invalid(fmt::format(fmt::runtime(kUnknownDirectory), name));
}

}  // namespace

CoreCommands::CoreCommands(const AppContext& context, EventHub& hub, WindowHost& host)
    : context_(context), hub_(hub), host_(host) {}

void CoreCommands::register_with(CommandDispatcher& dispatcher) {
  dispatcher.add_namespace("event", [this](ShellCall& c) { return handle_event(c); });
  dispatcher.add_namespace("path", [this](ShellCall& c) { return handle_path(c); });
  dispatcher.add_namespace("window", [this](ShellCall& c) { return handle_window(c); });
  dispatcher.add_namespace("app", [this](ShellCall& c) { return handle_app(c); });
}

void CoreCommands::emit(std::string_view event, const nlohmann::ordered_json& payload,
                        std::optional<std::string_view> only_label) {
  for (const auto& delivery : hub_.deliveries(event, payload, only_label)) {
    host_.evaluate_script(delivery.webview_label, delivery.script);
  }
}

bool CoreCommands::handle_event(ShellCall& call) {
  const std::string* event = string_arg(call.args, "event");
  if (call.command == "listen") {
    auto handler = id_arg(call.args, "handler");
    if (event == nullptr || !handler.has_value()) {
      call.responder->reject(missing(event == nullptr ? "event" : "handler"));
      return true;
    }
    auto id = hub_.listen(call.window_label, *event, *handler);
    id.has_value() ? call.responder->resolve(*id) : call.responder->reject(id.error().text);
    return true;
  }
  if (call.command == "unlisten") {
    auto event_id = id_arg(call.args, "eventId");
    if (event == nullptr || !event_id.has_value()) {
      call.responder->reject(missing(event == nullptr ? "event" : "eventId"));
      return true;
    }
    hub_.unlisten(call.window_label, *event, *event_id);
    call.responder->resolve(nullptr);
    return true;
  }
  if (call.command == "emit" || call.command == "emit_to") {
    const std::string* target = string_arg(call.args, "target");
    if (event == nullptr || !is_valid_event_name(*event) ||
        (call.command == "emit_to" && target == nullptr)) {
      call.responder->reject(missing(event == nullptr ? "event" : "target"));
      return true;
    }
    const nlohmann::ordered_json payload = call.args.value("payload", nlohmann::ordered_json());
    emit(*event, payload,
         target != nullptr ? std::optional<std::string_view>(*target) : std::nullopt);
    call.responder->resolve(nullptr);
    return true;
  }
  return false;
}

bool CoreCommands::handle_path(ShellCall& call) {
  if (call.command == "resolve_directory") {
    const std::string* directory = string_arg(call.args, "directory");
    if (directory == nullptr) {
      call.responder->reject(missing("directory"));
      return true;
    }
    auto path = base_directory(*directory, context_);
    path.has_value() ? call.responder->resolve(path->string())
                     : call.responder->reject(path.error().text);
    return true;
  }
  if (call.command == "join") {
    auto paths = call.args.find("paths");
    if (paths == call.args.end() || !paths->is_array()) {
      call.responder->reject(missing("paths"));
      return true;
    }
    std::filesystem::path joined;
    for (const auto& part : *paths) {
      if (!part.is_string()) {
        call.responder->reject(missing("paths"));
        return true;
      }
      joined /= part.get<std::string>();
    }
    call.responder->resolve(joined.string());
    return true;
  }
  return false;
}

bool CoreCommands::handle_window(ShellCall& call) {
  if (call.command != "is_focused") return false;
  const std::string* label = string_arg(call.args, "label");
  call.responder->resolve(host_.is_focused(label != nullptr ? *label : call.window_label));
  return true;
}

bool CoreCommands::handle_app(ShellCall& call) {
  if (call.command == "name") {
    call.responder->resolve(context_.config.product_name);
    return true;
  }
  if (call.command == "identifier") {
    call.responder->resolve(context_.config.identifier);
    return true;
  }
  return false;
}

}  // namespace kestrovale::shell
