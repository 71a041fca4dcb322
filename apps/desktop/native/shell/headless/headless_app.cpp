#include "shell/headless/headless_app.h"

#include <fmt/format.h>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <csignal>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>

#include "os/files.h"
#include "shell/json_text.h"
#include "shell/runtime/runtime.h"

namespace kestrovale::shell::headless {
namespace {

constexpr std::string_view kNotBuilt = "the application is not built yet";

}  // namespace

// Writes whole lines to one descriptor; concurrent writers never interleave within a line.
class LineWriter {
 public:
  explicit LineWriter(int fd) : fd_(fd) {}

  void write_json_line(const nlohmann::ordered_json& value) {
    std::string line = json_text(value);
    line.push_back('\n');
    write_line(std::move(line));
  }

  // `line` ends with its line feed.
  void write_line(std::string line) {
    std::lock_guard lock(mutex_);
    (void)os::write_all(fd_, line);  // a closed report stream is not the command's failure
  }

 private:
  int fd_;
  std::mutex mutex_;
};

// The badge without windows: the launcher entry only, applied on the calling thread.
class HeadlessBadge : public WindowBadge {
 public:
  void attach(std::string_view identifier) {
    std::lock_guard lock(mutex_);
    book_.emplace(identifier, launcher_entry_publisher());
  }

  void set_count(std::string window_label, std::optional<std::int64_t> count, Done done) override {
    os::Result<void> outcome = os::Error::internal(std::string(kNotBuilt));
    {
      std::lock_guard lock(mutex_);
      if (book_.has_value()) outcome = book_->set(window_label, count);
    }
    done(std::move(outcome));
  }

 private:
  std::mutex mutex_;
  std::optional<BadgeBook> book_;
};

namespace {

class ReportEvents : public EventEmitter {
 public:
  explicit ReportEvents(std::shared_ptr<LineWriter> out) : out_(std::move(out)) {}
  void emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    out_->write_json_line({{"event", event}, {"payload", payload}});
  }

 private:
  std::shared_ptr<LineWriter> out_;
};

class ReportChannels : public ChannelSink {
 public:
  explicit ReportChannels(std::shared_ptr<LineWriter> out) : out_(std::move(out)) {}
  void send(std::uint32_t channel_id, nlohmann::ordered_json message) override {
    out_->write_json_line({{"channel", channel_id}, {"message", std::move(message)}});
  }

 private:
  std::shared_ptr<LineWriter> out_;
};

}  // namespace

struct HeadlessApp::Strand {
  boost::asio::strand<boost::asio::any_io_executor> strand =
      boost::asio::make_strand(runtime::Runtime::shared().executor());
};

HeadlessApp::HeadlessApp(InvokeHandler handler, std::vector<std::unique_ptr<Plugin>> plugins,
                         std::shared_ptr<LineWriter> report,
                         std::shared_ptr<const acl::Authority> authority)
    : plugins_(std::move(plugins)),
      report_(std::move(report)),
      strand_(std::make_unique<Strand>()) {
  dispatcher_.set_invoke_handler(std::move(handler));
  dispatcher_.set_authority(std::move(authority));
  for (auto& plugin : plugins_) plugin->register_commands(dispatcher_);
  for (auto& plugin : plugins_) plugin->attach(*this);
}

HeadlessApp::~HeadlessApp() = default;

void HeadlessApp::emit_to_pages(std::string_view event, const nlohmann::ordered_json& payload) {
  report_->write_json_line({{"event", event}, {"payload", payload}});
}

os::Result<void> HeadlessApp::show_window(std::string_view label) {
  return os::Error::not_found(fmt::format("no window with label `{}`", label));
}

os::Result<void> HeadlessApp::focus_window(std::string_view label) { return show_window(label); }

void HeadlessApp::post_to_main(std::function<void()> fn) {
  boost::asio::post(strand_->strand, std::move(fn));
}

int HeadlessApp::run() {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;
}

std::pair<bool, nlohmann::ordered_json> HeadlessApp::invoke(std::string command, InvokeBody body) {
  auto settled = std::make_shared<std::promise<std::pair<bool, nlohmann::ordered_json>>>();
  auto answer = settled->get_future();
  auto responder = std::make_shared<Responder>([settled](bool ok, nlohmann::ordered_json value) {
    settled->set_value({ok, nlohmann::ordered_json(std::move(value))});
  });
  dispatcher_.dispatch("main", BridgeCall{std::move(command), std::move(body)}, responder,
                       std::make_shared<ReportChannels>(report_));
  return answer.get();
}

HeadlessBuilder::HeadlessBuilder(int report_fd)
    : report_(std::make_shared<LineWriter>(report_fd)),
      events_(std::make_shared<ReportEvents>(report_)),
      badge_(std::make_shared<HeadlessBadge>()) {}

std::shared_ptr<WindowBadge> HeadlessBuilder::window_badge() { return badge_; }

os::Result<std::unique_ptr<App>> HeadlessBuilder::create_app(
    const AppContext& context, InvokeHandler handler,
    std::vector<std::unique_ptr<Plugin>> plugins) {
  badge_->attach(context.config.identifier);
  return std::unique_ptr<App>(std::make_unique<HeadlessApp>(std::move(handler), std::move(plugins),
                                                            report_, context.authority));
}

}  // namespace kestrovale::shell::headless
