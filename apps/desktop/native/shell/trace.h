// Structured events: level, target, message and named fields, filtered by level and target and
// written as one JSON object per line. One process-wide subscriber receives every event; the
// free functions below dispatch to it and cost one atomic load when none is installed.
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "os/result.h"
#include "os/time_format.h"

namespace kestrovale::shell::trace {

// The environment variable holding the level filter, and the filter used when it is absent or
// unusable: the program's own modules at DEBUG and above, everything else at INFO and above.
inline constexpr std::string_view kLogFilterVariable = "KESTROVALE_LOG";
inline constexpr std::string_view kDefaultFilter = "info,kestrovale_desktop=debug";

enum class Level { Trace, Debug, Info, Warn, Error };

// "TRACE", "DEBUG", "INFO", "WARN" or "ERROR".
std::string_view level_name(Level level);

template <class T>
concept UnsignedNonBool = std::unsigned_integral<T> && !std::same_as<T, bool>;

// A field's value. Strings are held as views: a field lives only for the call that carries it,
// so a temporary std::string passed in the call's argument list is safe. The constructors are
// implicit so that fields read as {"name", value}.
class FieldValue {
 public:
  using Variant = std::variant<std::string_view, std::int64_t, std::uint64_t, double, bool>;

  FieldValue(std::string_view v) : value_(v) {}
  FieldValue(const char* v) : value_(std::string_view(v != nullptr ? v : "")) {}
  FieldValue(const std::string& v) : value_(std::string_view(v)) {}
  FieldValue(bool v) : value_(v) {}
  FieldValue(double v) : value_(v) {}
  template <std::signed_integral T>
  FieldValue(T v) : value_(static_cast<std::int64_t>(v)) {}
  template <UnsignedNonBool T>
  FieldValue(T v) : value_(static_cast<std::uint64_t>(v)) {}

  const Variant& get() const { return value_; }

 private:
  Variant value_;
};

struct Field {
  std::string_view name;
  FieldValue value;
};

// A list of directives, each a level alone (the default for every target) or "target=level"
// (for events whose target begins with `target`). Levels: off, error, warn, info, debug, trace
// in any letter case, or 0 (off) to 5 (trace).
class Filter {
 public:
  // Invalid when a directive does not parse; empty pieces between commas are skipped. An empty
  // text gives a filter that lets nothing pass.
  static os::Result<Filter> parse(std::string_view spec);

  // The filter for the variable's value (nullptr when unset). Falls back to kDefaultFilter,
  // silently, when the value is absent, not valid UTF-8, holds no directive, or any directive
  // does not parse: a bad variable must never stop start-up.
  static Filter from_env_value(const char* value_or_null);

  // The most specific directive whose target is a prefix of `target` decides, else the last
  // level-only directive; without either, nothing passes.
  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;  // empty for a level-only directive
    int max_verbosity;   // 0 = off … 5 = trace
  };

  std::vector<Directive> directives_;
  int max_verbosity_ = 0;  // the most verbose directive: a quick reject before the scan
};

// Formats passing events as JSON lines. Any thread may call event(); a line reaches the writer
// whole, and writers are called one at a time, so lines never interleave.
class Subscriber {
 public:
  // Receives one complete line, trailing '\n' included.
  using Writer = std::function<void(std::string_view line)>;
  using Clock = std::function<os::SystemTime()>;

  // An empty writer writes to standard output; an empty clock reads the system clock.
  explicit Subscriber(Filter filter, Writer writer = {}, Clock clock = {});

  bool enabled(Level level, std::string_view target) const;

  // Writes {"timestamp","level","fields":{"message",…fields},"target"} and a line feed, when the
  // filter lets the event pass; nothing is formatted otherwise.
  void event(Level level, std::string_view target, std::string_view message,
             std::initializer_list<Field> fields = {});

 private:
  Filter filter_;
  Writer writer_;
  Clock clock_;
  std::mutex write_mutex_;
};

// A writer that writes each line to descriptor `fd` (1 for standard output).
Subscriber::Writer fd_writer(int fd);

// Makes `subscriber` the process-wide default for the rest of the run. Internal error when one
// is installed already; Invalid when `subscriber` is null.
os::Result<void> install_global(std::shared_ptr<Subscriber> subscriber);

// Tests only: removes the process-wide default. No other thread may be emitting events.
void reset_global_for_testing();

// Whether the process-wide default would write such an event; false when none is installed.
// Lets a caller skip building costly fields.
bool enabled(Level level, std::string_view target);

// Dispatch to the process-wide default; nothing happens when none is installed.
void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  event(Level::Error, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  event(Level::Warn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message,
                 std::initializer_list<Field> fields = {}) {
  event(Level::Info, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) {
  event(Level::Debug, target, message, fields);
}

// Writes an error event, with the exception's text as "error", for a background task that ended by
// throwing. A task that ended normally (a null `failure`) writes nothing.
void task_failure(std::string_view target, std::string_view message, std::exception_ptr failure);

}  // namespace kestrovale::shell::trace
