// The checks a skill passes before anything of it is written: its slug, the layout of its
// SKILL.md, the folder its source address names, and its scripts against the list and manifest
// hash the gateway vouched for. Every function is pure, keeps no state and may run on any thread;
// each failure is one complete message of kind Invalid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"
#include "src/skills/scripts_archive.h"

namespace kestrovale::app::skills {

// 1 to 64 bytes, the first a-z or 0-9, the others a-z, 0-9, "-" or "_". Fails with "slug is
// empty", "slug too long: N chars (max 64)", "slug must start with [a-z0-9]: \"…\"" or "slug
// contains invalid character '…': \"…\"" (quoted with Rust's Debug escapes).
os::Result<void> check_skill_slug(std::string_view slug);

struct SkillMd {
  // The front matter, which must be one YAML document (or none); no key of it is read.
  std::string front_matter;
  std::string body;
};

// Splits a SKILL.md document into its front matter (between the leading "---" and the first line
// that begins with "---") and its body (at most 1048576 bytes), and checks that the front matter
// is at most one YAML document. Fails with "missing frontmatter delimiter", "unterminated
// frontmatter", "body exceeds 1 MB limit (N bytes > 1048576)" or "YAML parse error: …".
os::Result<SkillMd> parse_skill_md(std::string_view text);

// The skill's folder inside its repository, from the address of its SKILL.md
// (https://host/owner/repo/blob/REV/FOLDER…/SKILL.md): the path segments between the revision and
// the last one, joined with "/". The query and fragment are not part of the path.
os::Result<std::string> skill_dir_from_source_url(std::string_view source_url);

// One script the archive must hold: its path below "scripts/", the SHA-256 hex of its bytes, and
// whether its Unix mode has an execute bit.
struct ExpectedScriptEntry {
  std::string path;
  std::string sha256;
  bool executable = false;
};

// The text whose SHA-256 the gateway sends as the scripts manifest hash: for each entry, sorted
// by path bytewise, path NUL sha256 NUL "1"/"0" LF.
std::string scripts_manifest_text(std::vector<ExpectedScriptEntry> entries);

// The executable flag of an archived script: a recorded mode with any of 0o111 set.
bool is_executable_mode(const std::optional<std::uint32_t>& unix_mode);

// Checks the archive's scripts against `expected` and `manifest_hash`: every path must begin with
// "scripts/", the counts must agree, each expected entry must be there with its hash and flag, and
// the manifest text of the scripts must hash to `manifest_hash`.
os::Result<void> check_script_entries(const std::vector<ArchivedScript>& scripts,
                                      const std::vector<ExpectedScriptEntry>& expected,
                                      std::string_view manifest_hash);

}  // namespace kestrovale::app::skills
