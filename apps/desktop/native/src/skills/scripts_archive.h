// The scripts archive of a skill: the ZIP archive, laid out like the skill's repository, that
// brings a skill's scripts besides its SKILL.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"

namespace kestrovale::app::skills {

// One file of the skill's scripts folder, as the archive holds it.
struct ArchivedScript {
  // Relative to the skill folder, its components joined with "/"; the first is always "scripts".
  std::string path;
  // The entry's whole decompressed content (a symbolic link's is its target).
  std::string bytes;
  // From the entry's external attributes: the upper 16 bits when made by Unix; 0o40775 for an
  // MS-DOS directory, else 0o100664, masked with 0o555 when read-only; none when the attributes
  // are 0 or another system made the entry.
  std::optional<std::uint32_t> unix_mode;
};

// Reads `archive` (the whole ZIP archive in memory), checks that its entry at `skill_folder`
// joined with "SKILL.md" holds exactly `body`, and collects every file under `skill_folder`
// joined with "scripts", in the archive's order. Every entry is opened, so one encrypted, damaged
// or unreadable entry anywhere fails the whole archive; only the SKILL.md and script entries are
// decompressed, at most 268,435,456 bytes in all. Entry names that start at a root, carry a drive
// or UNC prefix, hold a NUL or a ".." component are skipped, the same on every platform. Fails
// with one complete message (kind Invalid), such as "scripts archive SKILL.md does not match
// requested skill body". Keeps no state; runs on the calling thread.
os::Result<std::vector<ArchivedScript>> read_scripts_archive(std::string_view archive,
                                                             std::string_view skill_folder,
                                                             std::string_view body);

}  // namespace kestrovale::app::skills
