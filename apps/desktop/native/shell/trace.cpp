#include "shell/trace.h"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "os/ascii.h"
#include "os/files.h"

namespace kestrovale::shell::trace {
namespace {

constexpr std::string_view kInvalidDirective = "invalid log filter directive \"{}\"";
constexpr std::string_view kAlreadyInstalled =
    "a global default trace dispatcher has already been set";
constexpr std::string_view kNullSubscriber = "no trace subscriber was given";

// Index = verbosity: an event passes a directive when its verbosity is at most the directive's.
constexpr std::array<std::string_view, 6> kVerbosityNames = {"off",  "error", "warn",
                                                             "info", "debug", "trace"};

// The process-wide default. The holder is allocated once and never freed outside tests, so an
// event racing with process exit never touches a destroyed subscriber.
constinit std::atomic<std::shared_ptr<Subscriber>*> global_subscriber{nullptr};

int verbosity_of(Level level) { return 5 - static_cast<int>(level); }

std::string_view trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

std::optional<int> parse_verbosity(std::string_view text) {
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '5') return text[0] - '0';
  for (std::size_t i = 0; i < kVerbosityNames.size(); ++i) {
    if (os::equals_ignoring_ascii_case(text, kVerbosityNames[i])) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Brackets and braces would introduce span and field matching, which this filter does not
// support: refuse them rather than treat them as part of a module path.
bool is_target(std::string_view text) {
  constexpr std::string_view kRefused = " \t\r\n=,[]{}\"";
  return !text.empty() && text.find_first_of(kRefused) == std::string_view::npos;
}

struct ParsedDirective {
  std::string_view target;
  int verbosity = 0;
};

std::optional<ParsedDirective> parse_directive(std::string_view piece) {
  const auto equals = piece.find('=');
  if (equals == std::string_view::npos) {
    const auto verbosity = parse_verbosity(piece);
    if (!verbosity.has_value()) return std::nullopt;
    return ParsedDirective{{}, *verbosity};
  }
  const std::string_view target = trim(piece.substr(0, equals));
  const auto verbosity = parse_verbosity(trim(piece.substr(equals + 1)));
  if (!is_target(target) || !verbosity.has_value()) return std::nullopt;
  return ParsedDirective{target, *verbosity};
}

// Number of bytes of the UTF-8 sequence led by `lead`, 0 when `lead` cannot start one.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

// Rejects truncated sequences, overlong forms, surrogates and code points above U+10FFFF.
bool is_valid_utf8(std::string_view text) {
  constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = sequence_length(lead);
    if (length == 0 || text.size() - i < length) return false;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

nlohmann::ordered_json to_json(const FieldValue& value) {
  return std::visit(
      [](const auto& v) {
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::string_view>) {
          return nlohmann::ordered_json(std::string(v));
        } else {
          return nlohmann::ordered_json(v);
        }
      },
      value.get());
}

std::string format_line(os::SystemTime now, Level level, std::string_view target,
                        std::string_view message, std::initializer_list<Field> fields) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["message"] = std::string(message);
  for (const Field& field : fields) object[std::string(field.name)] = to_json(field.value);

  nlohmann::ordered_json line = nlohmann::ordered_json::object();
  line["timestamp"] = os::format_utc_micros(now);
  line["level"] = std::string(level_name(level));
  line["fields"] = std::move(object);
  line["target"] = std::string(target);
  // Replace invalid UTF-8 instead of throwing: a stray byte in a field must not lose the event.
  std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  text.push_back('\n');
  return text;
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return "INFO";
    case Level::Warn:
      return "WARN";
    case Level::Error:
      return "ERROR";
  }
  return "ERROR";
}

os::Result<Filter> Filter::parse(std::string_view spec) {
  Filter filter;
  std::size_t start = 0;
  while (start <= spec.size()) {
    const std::size_t comma = std::min(spec.find(',', start), spec.size());
    const std::string_view piece = trim(spec.substr(start, comma - start));
    start = comma + 1;
    if (piece.empty()) continue;
    const auto parsed = parse_directive(piece);
    if (!parsed.has_value()) return os::Error::invalid(fmt::format(kInvalidDirective, piece));
    filter.directives_.push_back({std::string(parsed->target), parsed->verbosity});
    filter.max_verbosity_ = std::max(filter.max_verbosity_, parsed->verbosity);
  }
  return filter;
}

Filter Filter::from_env_value(const char* value_or_null) {
  if (value_or_null != nullptr && is_valid_utf8(value_or_null)) {
    auto parsed = parse(value_or_null);
    if (parsed.has_value() && !parsed->directives_.empty()) return std::move(parsed).value();
  }
  return std::move(parse(kDefaultFilter)).value();
}

bool Filter::enabled(Level level, std::string_view target) const {
  const int verbosity = verbosity_of(level);
  if (verbosity > max_verbosity_) return false;
  // A level-only directive has the empty target, a prefix of every target and the least
  // specific one; among equally specific directives the later one wins.
  const Directive* best = nullptr;
  for (const Directive& directive : directives_) {
    if (!target.starts_with(directive.target)) continue;
    if (best == nullptr || directive.target.size() >= best->target.size()) best = &directive;
  }
  return best != nullptr && verbosity <= best->max_verbosity;
}

Subscriber::Subscriber(Filter filter, Writer writer, Clock clock)
    : filter_(std::move(filter)), writer_(std::move(writer)), clock_(std::move(clock)) {
  if (!writer_) writer_ = fd_writer(STDOUT_FILENO);
  if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

bool Subscriber::enabled(Level level, std::string_view target) const {
  return filter_.enabled(level, target);
}

void Subscriber::event(Level level, std::string_view target, std::string_view message,
                       std::initializer_list<Field> fields) {
  if (!filter_.enabled(level, target)) return;
  const std::string line = format_line(clock_(), level, target, message, fields);
  std::lock_guard lock(write_mutex_);
  writer_(line);
}

Subscriber::Writer fd_writer(int fd) {
  // A closed or missing console loses the line silently, as it would for any program.
  return [fd](std::string_view line) { (void)os::write_all(fd, line); };
}

os::Result<void> install_global(std::shared_ptr<Subscriber> subscriber) {
  if (subscriber == nullptr) return os::Error::invalid(std::string(kNullSubscriber));
  auto* holder = new std::shared_ptr<Subscriber>(std::move(subscriber));
  std::shared_ptr<Subscriber>* expected = nullptr;
  if (!global_subscriber.compare_exchange_strong(expected, holder, std::memory_order_acq_rel)) {
    delete holder;
    return os::Error::internal(std::string(kAlreadyInstalled));
  }
  return {};
}

void reset_global_for_testing() {
  delete global_subscriber.exchange(nullptr, std::memory_order_acq_rel);
}

bool enabled(Level level, std::string_view target) {
  const auto* holder = global_subscriber.load(std::memory_order_acquire);
  return holder != nullptr && (*holder)->enabled(level, target);
}

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  auto* holder = global_subscriber.load(std::memory_order_acquire);
  if (holder == nullptr) return;
  (*holder)->event(level, target, message, fields);
}

void task_failure(std::string_view target, std::string_view message, std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    error(target, message, {{"error", e.what()}});
  } catch (...) {
    error(target, message, {{"error", "unknown exception"}});
  }
}

}  // namespace kestrovale::shell::trace
