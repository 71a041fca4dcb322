// Semantic Versioning 2.0.0 versions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/result.h"

namespace kestrovale::shell {

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre_release;  // without the leading "-"; empty when none
  std::string build;        // without the leading "+"; empty when none

  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses "MAJOR.MINOR.PATCH[-PRE][+BUILD]". A failure is Invalid:
// "invalid semantic version: TEXT".
os::Result<SemVer> parse_semver(std::string_view text);

std::string to_string(const SemVer& version);

}  // namespace kestrovale::shell
