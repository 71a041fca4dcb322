#include "shell/plugins/store_plugin.h"

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "os/files.h"
#include "shell/command_dispatcher.h"
#include "shell/log_facade.h"
#include "shell/plugins/plugin_args.h"
#include "shell/runtime/runtime.h"

namespace kestrovale::shell {
namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view kPluginName = "store";
constexpr std::string_view kLogTarget = "store";
constexpr std::string_view kBadPath =
    "store path `{}` must be a relative path inside the app data folder, without `..`";
constexpr std::string_view kBadResource = "resource id {} is invalid";
constexpr std::string_view kReadFailed = "failed to read store file {}: {}";
constexpr std::string_view kNotAnObject = "store file {} does not hold a JSON object";
constexpr std::string_view kWriteFailed = "failed to write store file {}: {}";
// Store files are small; a larger file is not one of ours.
constexpr std::uint64_t kMaxStoreFile = 64ull * 1024 * 1024;

// One loaded file. The data lock guards `data` only for quick reads and writes; the write lock
// keeps saves in the order of their snapshots.
struct Store {
  explicit Store(std::filesystem::path f) : file(std::move(f)) {}
  const std::filesystem::path file;
  std::mutex data_mutex;
  json data = json::object();
  std::mutex write_mutex;
};

// A missing file reads as an empty store. Blocks on the file system.
os::Result<json> read_store_file(const std::filesystem::path& file) {
  auto text = os::read_file_bounded(file, kMaxStoreFile);
  if (!text.has_value()) {
    if (text.error().kind == os::ErrorKind::NotFound) return json::object();
    return os::Error::io(fmt::format(fmt::runtime(kReadFailed), file.string(), text.error().text));
  }
  json data = json::parse(*text, nullptr, false);
  if (data.is_discarded() || !data.is_object()) {
    return os::Error::invalid(fmt::format(fmt::runtime(kNotAnObject), file.string()));
  }
  return data;
}

// Blocks on the file system.
os::Result<void> write_store(Store& store) {
  std::lock_guard write_lock(store.write_mutex);
  std::string text;
  {
    std::lock_guard data_lock(store.data_mutex);
    text = store.data.dump(2, ' ', false, json::error_handler_t::replace);
  }
  auto written = os::create_directories(store.file.parent_path());
  if (written.has_value()) written = os::write_file_atomic(store.file, text);
  if (!written.has_value()) {
    return os::Error::io(
        fmt::format(fmt::runtime(kWriteFailed), store.file.string(), written.error().text));
  }
  return {};
}

class StoreCollection {
 public:
  // Blocks on the file system; runs on the blocking pool.
  os::Result<std::uint32_t> load(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    if (auto found = by_file_.find(file); found != by_file_.end()) return found->second;
    auto data = read_store_file(file);
    if (!data.has_value()) return std::move(data).error();
    auto store = std::make_shared<Store>(file);
    store->data = std::move(data).value();
    const std::uint32_t rid = next_rid_++;
    by_file_.emplace(file, rid);
    by_rid_.emplace(rid, std::move(store));
    return rid;
  }

  std::optional<std::uint32_t> loaded(const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    auto found = by_file_.find(file);
    if (found == by_file_.end()) return std::nullopt;
    return found->second;
  }

  std::shared_ptr<Store> get(std::uint64_t rid) {
    std::lock_guard lock(mutex_);
    auto found = by_rid_.find(rid);
    return found == by_rid_.end() ? nullptr : found->second;
  }

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::uint32_t> by_file_;
  std::map<std::uint64_t, std::shared_ptr<Store>> by_rid_;
  std::uint32_t next_rid_ = 1;
};

// One in-memory command on the data of a store. Called under the store's data lock.
json apply(const std::string& command, const std::string& key, std::optional<json> value,
           json& data) {
  if (command == "get") {
    auto found = data.find(key);
    return found == data.end() ? json::array({nullptr, false}) : json::array({*found, true});
  }
  if (command == "set") {
    data[key] = std::move(*value);
    return json();
  }
  if (command == "has") return data.contains(key);
  if (command == "delete") return data.erase(key) > 0;
  if (command == "clear" || command == "reset") {
    data = json::object();
    return json();
  }
  if (command == "length") return data.size();
  json list = json::array();
  for (const auto& [k, v] : data.items()) {
    if (command == "keys") list.push_back(k);
    if (command == "values") list.push_back(v);
    if (command == "entries") list.push_back(json::array({k, v}));
  }
  return list;
}

// The in-memory commands on a loaded store; none touches the disk.
os::Result<json> run_data_command(const ShellCall& call, Store& store) {
  const std::string& command = call.command;
  std::string key;
  if (command == "get" || command == "set" || command == "has" || command == "delete") {
    auto read = plugin_args::string(call, "key");
    if (!read.has_value()) return std::move(read).error();
    key = std::move(read).value();
  }
  std::optional<json> value;
  if (command == "set") {
    auto read = plugin_args::value(call, "value");
    if (!read.has_value()) return std::move(read).error();
    value = std::move(read).value();
  }
  std::lock_guard lock(store.data_mutex);
  return apply(command, key, std::move(value), store.data);
}

bool is_data_command(std::string_view command) {
  static constexpr std::string_view kCommands[] = {"get",   "set",  "has",    "delete",  "clear",
                                                   "reset", "keys", "values", "entries", "length"};
  for (std::string_view c : kCommands) {
    if (c == command) return true;
  }
  return false;
}

class StorePlugin final : public Plugin {
 public:
  explicit StorePlugin(StorePluginOptions options) : options_(std::move(options)) {}

  std::string_view name() const override { return kPluginName; }

  os::Result<void> initialize(const AppContext& context) override {
    if (!options_.folder.empty()) return {};
    auto folder = os::app_data_dir(context.config.identifier, options_.folder_env);
    if (!folder.has_value()) return std::move(folder).error();
    options_.folder = std::move(folder).value();
    return {};
  }

  void register_commands(CommandDispatcher& dispatcher) override {
    dispatcher.add_namespace(std::string(kPluginName),
                             [this](ShellCall& call) { return handle(call); });
  }

 private:
  bool handle(ShellCall& call) {
    if (call.command == "load" || call.command == "get_store") {
      with_file(call);
      return true;
    }
    if (call.command == "save" || call.command == "reload" || is_data_command(call.command)) {
      with_store(call);
      return true;
    }
    return false;
  }

  void with_file(const ShellCall& call) {
    auto path = plugin_args::string(call, "path");
    if (path.has_value() && call.command == "load") {
      auto options = plugin_args::optional_object(call, "options");
      if (!options.has_value()) path = std::move(options).error();
    }
    if (!path.has_value()) return plugin_args::reply(call, std::move(path).error());
    auto file = store_file_path(options_.folder, *path);
    if (!file.has_value()) return plugin_args::reply(call, std::move(file).error());
    if (call.command == "get_store") {
      auto rid = stores_.loaded(*file);
      return plugin_args::reply(call, rid.has_value() ? json(*rid) : json());
    }
    runtime::Runtime::shared().blocking().submit([this, call, file = std::move(file).value()] {
      auto rid = stores_.load(file);
      if (!rid.has_value()) log::record(log::Level::Warn, kLogTarget, rid.error().text);
      plugin_args::reply(
          call, rid.has_value() ? os::Result<json>(json(*rid)) : os::Result<json>(rid.error()));
    });
  }

  void with_store(const ShellCall& call) {
    auto rid = plugin_args::unsigned_integer(call, "rid");
    if (!rid.has_value()) return plugin_args::reply(call, std::move(rid).error());
    std::shared_ptr<Store> store = stores_.get(*rid);
    if (store == nullptr) {
      return plugin_args::reply(call,
                                os::Error::invalid(fmt::format(fmt::runtime(kBadResource), *rid)));
    }
    if (is_data_command(call.command))
      return plugin_args::reply(call, run_data_command(call, *store));
    runtime::Runtime::shared().blocking().submit([call, store] {
      plugin_args::reply(call, call.command == "save" ? save(*store) : reload(*store));
    });
  }

  static os::Result<json> save(Store& store) {
    auto saved = write_store(store);
    if (!saved.has_value()) return std::move(saved).error();
    return json();
  }

  static os::Result<json> reload(Store& store) {
    auto data = read_store_file(store.file);
    if (!data.has_value()) return std::move(data).error();
    std::lock_guard lock(store.data_mutex);
    store.data = std::move(data).value();
    return json();
  }

  StorePluginOptions options_;
  StoreCollection stores_;
};

}  // namespace

os::Result<std::filesystem::path> store_file_path(const std::filesystem::path& folder,
                                                  std::string_view path) {
  const std::filesystem::path given(path);
  bool usable = !path.empty() && !given.is_absolute();
  std::filesystem::path relative;
  for (const auto& part : given) {
    if (part == "..") usable = false;
    if (part != "." && !part.empty()) relative /= part;
  }
  if (!usable || relative.empty()) {
    return os::Error::invalid(fmt::format(fmt::runtime(kBadPath), path));
  }
  return folder / relative;
}

std::unique_ptr<Plugin> make_store_plugin(StorePluginOptions options) {
  return std::make_unique<StorePlugin>(std::move(options));
}

}  // namespace kestrovale::shell
