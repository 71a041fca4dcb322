#include "shell/plugins/log_plugin.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "os/os_error.h"
#include "shell/command_dispatcher.h"
#include "shell/log_facade.h"
#include "shell/plugins/plugin_args.h"
#include "shell/trace.h"

namespace kestrovale::shell {
namespace {

constexpr std::string_view kPluginName = "log";
constexpr std::string_view kLogFolderName = "logs";
constexpr std::string_view kLogFileSuffix = ".log";
constexpr mode_t kLogFileMode = 0644;
// Records of a page's "log" command carry this target, or "webview:" and the page's location.
constexpr std::string_view kPageTarget = "webview";
constexpr std::string_view kBadLevel = "invalid value: integer `{}`, expected a level from 1 to 5";

// One log file that is replaced by an empty one whenever the next line would pass the limit, so
// that only the current file remains. The size is counted in memory: nothing else writes it.
// Not thread-safe: the owner serialises calls.
class RotatingFile {
 public:
  RotatingFile(std::filesystem::path path, std::uint64_t limit)
      : path_(std::move(path)), limit_(limit) {}
  ~RotatingFile() { close(); }
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  // Opens for appending, keeping earlier runs' lines unless the file is already at the limit.
  os::Result<void> open() {
    auto opened = open_file(O_APPEND);
    if (!opened.has_value()) return opened;
    if (size_ >= limit_) return restart();
    return {};
  }

  // Write failures (disk full, file gone) lose the line: the logger has nowhere to report them.
  void append(std::string_view line) {
    if (fd_ < 0 || size_ + line.size() > limit_) {
      if (!restart().has_value()) return;
    }
    while (!line.empty()) {
      const ssize_t written = ::write(fd_, line.data(), line.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return;
      size_ += static_cast<std::uint64_t>(written);
      line.remove_prefix(static_cast<std::size_t>(written));
    }
  }

 private:
  os::Result<void> open_file(int extra_flags) {
    const int fd =
        ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | extra_flags, kLogFileMode);
    if (fd < 0) return os::os_error(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int err = errno;
      ::close(fd);
      return os::os_error(err);
    }
    fd_ = fd;
    size_ = static_cast<std::uint64_t>(info.st_size);
    return {};
  }

  // Deletes the file and begins an empty one. Truncating on open keeps the new file empty even
  // when the delete was refused.
  os::Result<void> restart() {
    close();
    ::unlink(path_.c_str());
    return open_file(O_APPEND | O_TRUNC);
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  std::filesystem::path path_;
  std::uint64_t limit_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

class LogSink final : public log::Logger {
 public:
  using Writer = std::function<void(std::string_view)>;
  using Clock = std::function<os::SystemTime()>;

  LogSink(std::filesystem::path file, std::uint64_t limit, Writer stdout_writer, Clock clock)
      : file_(std::move(file), limit),
        stdout_writer_(std::move(stdout_writer)),
        clock_(std::move(clock)) {
    if (!stdout_writer_) stdout_writer_ = trace::fd_writer(STDOUT_FILENO);
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
  }

  os::Result<void> open() {
    std::lock_guard lock(mutex_);
    return file_.open();
  }

  void log(log::Level level, std::string_view target, std::string_view text) override {
    const std::string line = fmt::format("{}[{}][{}] {}\n", os::format_log_brackets(clock_()),
                                         target, trace::level_name(level), text);
    // One lock for both outputs keeps the size check and the write together, and the two
    // outputs in the same order.
    std::lock_guard lock(mutex_);
    stdout_writer_(line);
    file_.append(line);
  }

 private:
  std::mutex mutex_;
  RotatingFile file_;
  Writer stdout_writer_;
  Clock clock_;
};

os::Result<std::filesystem::path> log_folder(const LogPluginOptions& options,
                                             const AppContext& context) {
  if (!options.folder.empty()) return options.folder;
  auto data = os::app_data_dir(context.config.identifier, options.folder_env);
  if (!data.has_value()) return std::move(data).error();
  return *data / kLogFolderName;
}

// A page's record: its level is 1 (trace) to 5 (error).
os::Result<nlohmann::ordered_json> log_page_record(const ShellCall& call) {
  auto level = plugin_args::unsigned_integer(call, "level");
  if (!level.has_value()) return std::move(level).error();
  if (*level < 1 || *level > 5) {
    return plugin_args::invalid(call, "level", fmt::format(fmt::runtime(kBadLevel), *level));
  }
  auto message = plugin_args::string(call, "message");
  if (!message.has_value()) return std::move(message).error();
  auto location = plugin_args::optional_string(call, "location");
  if (!location.has_value()) return std::move(location).error();
  const std::string target = location->has_value() ? fmt::format("{}:{}", kPageTarget, **location)
                                                   : std::string(kPageTarget);
  log::record(static_cast<log::Level>(*level - 1), target, *message);
  return nlohmann::ordered_json();
}

class LogPlugin final : public Plugin {
 public:
  explicit LogPlugin(LogPluginOptions options) : options_(std::move(options)) {}

  std::string_view name() const override { return kPluginName; }

  os::Result<void> initialize(const AppContext& context) override {
    auto folder = log_folder(options_, context);
    if (!folder.has_value()) return std::move(folder).error();
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) return os::os_error(ec.value());

    auto file = *folder / (context.config.product_name + std::string(kLogFileSuffix));
    auto sink = std::make_shared<LogSink>(std::move(file), options_.size_limit,
                                          options_.stdout_writer, options_.clock);
    auto opened = sink->open();
    if (!opened.has_value()) return opened;
    auto installed = log::set_logger(sink);
    if (!installed.has_value()) return installed;
    sink_ = std::move(sink);
    return {};
  }

  void register_commands(CommandDispatcher& dispatcher) override {
    dispatcher.add_namespace(std::string(kPluginName), [](ShellCall& call) {
      if (call.command != "log") return false;
      plugin_args::reply(call, log_page_record(call));
      return true;
    });
  }

 private:
  LogPluginOptions options_;
  std::shared_ptr<LogSink> sink_;
};

}  // namespace

std::unique_ptr<Plugin> make_log_plugin(LogPluginOptions options) {
  return std::make_unique<LogPlugin>(std::move(options));
}

}  // namespace kestrovale::shell
