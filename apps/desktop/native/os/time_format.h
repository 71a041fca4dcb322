// UTC time texts: RFC 3339 for records and messages, plus the two log layouts.
#pragma once

#include <chrono>
#include <string>

namespace kestrovale::os {

using SystemTime = std::chrono::system_clock::time_point;

// "2025-01-31T14:03:07.250113Z": always six fractional digits (the structured log line).
std::string format_utc_micros(SystemTime t);

// RFC 3339 in UTC with millisecond precision, e.g. "2025-01-31T14:03:07.250Z".
std::string format_rfc3339_utc(SystemTime t);

// RFC 3339 in UTC with the offset written "+00:00", and a fraction of exactly 3, 6 or 9 digits
// only when the sub-second part is not zero (the shortest that holds it exactly), e.g.
// "2025-01-31T14:03:07+00:00", "2025-01-31T14:03:07.250+00:00",
// "2025-01-31T14:03:07.000000001+00:00".
std::string format_rfc3339_offset(SystemTime t);

// "[2025-01-31][14:03:07]": the date and time brackets of the text log line.
std::string format_log_brackets(SystemTime t);

}  // namespace kestrovale::os
