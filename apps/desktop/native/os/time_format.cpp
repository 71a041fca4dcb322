#include "os/time_format.h"

#include <fmt/format.h>

#include <ctime>

namespace kestrovale::os {
namespace {

struct UtcParts {
  std::tm tm{};
  long long micros = 0;
};

UtcParts split_utc(SystemTime t) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<microseconds>(t.time_since_epoch());
  auto secs = duration_cast<seconds>(since_epoch);
  auto micros = (since_epoch - secs).count();
  if (micros < 0) {  // before 1970: floor, so that the fraction stays positive
    micros += 1'000'000;
    secs -= seconds(1);
  }
  UtcParts parts;
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  gmtime_r(&tt, &parts.tm);
  parts.micros = micros;
  return parts;
}

std::string date_time(const std::tm& tm, char separator) {
  return fmt::format("{:04}-{:02}-{:02}{}{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, separator, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

}  // namespace

std::string format_utc_micros(SystemTime t) {
  const UtcParts p = split_utc(t);
  return fmt::format("{}.{:06}Z", date_time(p.tm, 'T'), p.micros);
}

std::string format_rfc3339_utc(SystemTime t) {
  const UtcParts p = split_utc(t);
  return fmt::format("{}.{:03}Z", date_time(p.tm, 'T'), p.micros / 1000);
}

std::string format_rfc3339_offset(SystemTime t) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(t.time_since_epoch());
  const auto secs = floor<seconds>(since_epoch);
  const long long nanos = (since_epoch - secs).count();
  std::tm tm{};
  const std::time_t tt = static_cast<std::time_t>(secs.count());
  gmtime_r(&tt, &tm);
  std::string fraction;
  if (nanos % 1'000'000 == 0 && nanos != 0) {
    fraction = fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0 && nanos != 0) {
    fraction = fmt::format(".{:06}", nanos / 1'000);
  } else if (nanos != 0) {
    fraction = fmt::format(".{:09}", nanos);
  }
  return fmt::format("{}{}+00:00", date_time(tm, 'T'), fraction);
}

std::string format_log_brackets(SystemTime t) {
  const UtcParts p = split_utc(t);
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}]", p.tm.tm_year + 1900, p.tm.tm_mon + 1,
                     p.tm.tm_mday, p.tm.tm_hour, p.tm.tm_min, p.tm.tm_sec);
}

}  // namespace kestrovale::os
