#include "shell/plugins/dialog_plugin.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "shell/command_dispatcher.h"
#include "shell/plugins/page_scripts/page_scripts.h"
#include "shell/plugins/plugin_args.h"

namespace kestrovale::shell {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kPluginName = "dialog";
constexpr std::string_view kUnknownKind =
    "unknown variant `{}`, expected one of `info`, `warning`, `error`";

os::Result<MessageKind> message_kind(const ShellCall& call) {
  auto kind = plugin_args::optional_string(call, "kind");
  if (!kind.has_value()) return std::move(kind).error();
  if (!kind->has_value() || **kind == "info") return MessageKind::Info;
  if (**kind == "warning") return MessageKind::Warning;
  if (**kind == "error") return MessageKind::Error;
  return plugin_args::invalid(call, "kind", fmt::format(fmt::runtime(kUnknownKind), **kind));
}

os::Result<MessageRequest> message_request(const ShellCall& call, std::string_view app_name) {
  MessageRequest request;
  request.parent_label = call.window_label;
  auto message = plugin_args::string(call, "message");
  if (!message.has_value()) return std::move(message).error();
  request.message = std::move(message).value();
  auto title = plugin_args::optional_string(call, "title");
  auto ok = plugin_args::optional_string(call, "okButtonLabel");
  auto cancel = plugin_args::optional_string(call, "cancelButtonLabel");
  auto kind = message_kind(call);
  for (auto* read : {&title, &ok, &cancel}) {
    if (!read->has_value()) return read->error();
  }
  if (!kind.has_value()) return std::move(kind).error();
  request.title = title->value_or(std::string(app_name));
  request.ok_label = ok->value_or("");
  request.cancel_label = *cancel;
  request.kind = *kind;
  return request;
}

// Reads one member of the "options" object; absent and null keep `out` unchanged.
template <class T>
os::Result<void> option(const ShellCall& call, const json& options, std::string_view key, T& out,
                        std::string_view expected) {
  auto found = options.find(key);
  if (found == options.end() || found->is_null()) return {};
  const bool fits = std::is_same_v<T, bool> ? found->is_boolean() : found->is_string();
  if (!fits) {
    return plugin_args::invalid(
        call, "options", fmt::format("{}: {}", key, plugin_args::invalid_type(*found, expected)));
  }
  out = found->get<T>();
  return {};
}

os::Result<std::vector<FileFilter>> filters(const ShellCall& call, const json& options) {
  std::vector<FileFilter> out;
  auto found = options.find("filters");
  if (found == options.end() || found->is_null()) return out;
  for (const json& item : found->is_array() ? *found : json::array({*found})) {
    auto name = item.is_object() ? item.find("name") : item.end();
    auto extensions = item.is_object() ? item.find("extensions") : item.end();
    const bool usable = item.is_object() && name != item.end() && name->is_string() &&
                        extensions != item.end() && extensions->is_array();
    FileFilter filter;
    for (const json& e : usable ? *extensions : json::array()) {
      if (e.is_string()) filter.extensions.push_back(e.get<std::string>());
    }
    if (!usable || filter.extensions.size() != extensions->size()) {
      return plugin_args::invalid(call, "options",
                                  "filters: expected a list of {name, extensions}");
    }
    filter.name = name->get<std::string>();
    out.push_back(std::move(filter));
  }
  return out;
}

os::Result<FileDialogRequest> file_request(const ShellCall& call) {
  auto options = plugin_args::optional_object(call, "options");
  if (!options.has_value()) return std::move(options).error();
  FileDialogRequest request;
  request.parent_label = call.window_label;
  std::string default_path;
  for (auto read : {option(call, *options, "title", request.title, "a string"),
                    option(call, *options, "defaultPath", default_path, "a string"),
                    option(call, *options, "directory", request.directory, "a boolean"),
                    option(call, *options, "multiple", request.multiple, "a boolean"),
                    option(call, *options, "canCreateDirectories", request.can_create_directories,
                           "a boolean")}) {
    if (!read.has_value()) return read.error();
  }
  if (!default_path.empty()) request.default_path = default_path;
  auto filter_list = filters(call, *options);
  if (!filter_list.has_value()) return std::move(filter_list).error();
  request.filters = std::move(filter_list).value();
  return request;
}

class DialogPlugin final : public Plugin {
 public:
  explicit DialogPlugin(std::shared_ptr<DialogService> dialogs) : dialogs_(std::move(dialogs)) {}

  std::string_view name() const override { return kPluginName; }

  os::Result<void> initialize(const AppContext& context) override {
    app_name_ = context.config.product_name;
    return {};
  }

  std::vector<std::string> page_scripts() const override {
    return {std::string(page_scripts::kDialog)};
  }

  void register_commands(CommandDispatcher& dispatcher) override {
    dispatcher.add_namespace(std::string(kPluginName), [this](ShellCall& call) {
      if (call.command == "message") {
        message(call);
      } else if (call.command == "open" || call.command == "save") {
        pick(call);
      } else {
        return false;
      }
      return true;
    });
  }

 private:
  void message(const ShellCall& call) {
    auto request = message_request(call, app_name_);
    if (!request.has_value()) return plugin_args::reply(call, std::move(request).error());
    dialogs_->message(std::move(request).value(), [call](os::Result<bool> answer) {
      plugin_args::reply(
          call, answer.has_value() ? os::Result<json>(*answer) : os::Result<json>(answer.error()));
    });
  }

  // open answers one path (or a list with "multiple"), save one path; null when cancelled.
  void pick(const ShellCall& call) {
    auto request = file_request(call);
    if (!request.has_value()) return plugin_args::reply(call, std::move(request).error());
    if (call.command == "save") {
      request->directory = request->multiple = false;
      dialogs_->save(std::move(request).value(),
                     [call](os::Result<std::optional<std::string>> path) {
                       if (!path.has_value())
                         return plugin_args::reply(call, std::move(path).error());
                       plugin_args::reply(call, path->has_value() ? json(**path) : json());
                     });
      return;
    }
    const bool multiple = request->multiple;
    dialogs_->open(std::move(request).value(),
                   [call, multiple](os::Result<std::vector<std::string>> paths) {
                     if (!paths.has_value())
                       return plugin_args::reply(call, std::move(paths).error());
                     if (paths->empty()) return plugin_args::reply(call, json());
                     plugin_args::reply(call, multiple ? json(*paths) : json(paths->front()));
                   });
  }

  std::shared_ptr<DialogService> dialogs_;
  std::string app_name_;
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin(std::shared_ptr<DialogService> dialogs) {
  return std::make_unique<DialogPlugin>(std::move(dialogs));
}

}  // namespace kestrovale::shell
