// The log facade: plain records (level, target, text) from the shell, its plug-ins and
// libraries, handed to one process-wide logger. Independent of structured events: records never
// become JSON lines, and events never reach the logger.
#pragma once

#include <memory>
#include <string_view>

#include "os/result.h"
#include "shell/trace.h"

namespace kestrovale::shell::log {

using Level = trace::Level;

// Called from any thread, possibly from several at once: implementations serialise themselves.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void log(Level level, std::string_view target, std::string_view text) = 0;
};

// Makes `logger` the process-wide logger for the rest of the run. Internal error when one is set
// already; Invalid when `logger` is null.
os::Result<void> set_logger(std::shared_ptr<Logger> logger);

// Hands the record to the process-wide logger; nothing happens when none is set.
void record(Level level, std::string_view target, std::string_view text);

// Tests only: removes the process-wide logger. No other thread may be recording.
void reset_logger_for_testing();

}  // namespace kestrovale::shell::log
