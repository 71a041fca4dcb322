/*
 * Checks the texts and script lists that describe a skill, working on values in memory without
 * touching disk or network. The slug, SKILL.md, source URL and script checks are independent of
 * each other, and each stops at the first broken rule with an invalid error whose message names
 * it. The script check turns the archive's files into the same entry form as the expected list,
 * compares the two, then hashes a canonical text of the archive's entries. That text must stay
 * byte for byte the same, or manifest hashes made earlier no longer match.
 */
#include "src/skills/parser.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <boost/url/parse.hpp>
#include <map>

#include "os/utf8.h"
#include "shell/json_description.h"
#include "src/skills/digest.h"

namespace kestrovale::app::skills {
namespace {

using os::Error;

constexpr std::string_view kSlugEmpty = "slug is empty";
// The number filled in is slug.size(), a count of bytes. The 64 is written out here, so it has to
// change together with kMaxSlugBytes.
constexpr std::string_view kSlugTooLong = "slug too long: {} chars (max 64)";
constexpr std::string_view kSlugBadStart = "slug must start with [a-z0-9]: {}";
constexpr std::string_view kSlugBadCharacter = "slug contains invalid character {}: {}";

constexpr std::string_view kMissingDelimiter = "missing frontmatter delimiter";
constexpr std::string_view kUnterminated = "unterminated frontmatter";
constexpr std::string_view kBodyTooLarge = "body exceeds 1 MB limit ({} bytes > {})";
constexpr std::string_view kYamlError = "YAML parse error: {}";
constexpr std::string_view kYamlErrorAt = "YAML parse error: {} at line {} column {}";
constexpr std::string_view kYamlSeveralDocuments =
    "YAML parse error: deserializing from YAML containing more than one document is not supported";

constexpr std::string_view kInvalidSourceUrl = "invalid source url: {}";
constexpr std::string_view kNoPathSegments = "source url has no path segments: {}";
constexpr std::string_view kMissingBlob = "source url missing /blob/: {}";
constexpr std::string_view kMissingSkillPath = "source url missing skill path: {}";
constexpr std::string_view kNotSkillMd = "source url does not point to SKILL.md: {}";

constexpr std::string_view kUnexpectedScriptPath = "unexpected script path {}";
constexpr std::string_view kCountMismatch = "scripts manifest mismatch: expected {} files, got {}";
constexpr std::string_view kMissingScript = "scripts manifest mismatch: missing {}";
constexpr std::string_view kScriptMismatch = "scripts manifest mismatch for {}";
constexpr std::string_view kManifestHashMismatch =
    "scripts manifest hash mismatch: expected {}, got {}";

constexpr std::size_t kMaxSlugBytes = 64;
constexpr std::size_t kMaxBodyBytes = 1'048'576;
constexpr std::string_view kDelimiter = "---";
constexpr std::string_view kClosingDelimiter = "\n---";
constexpr std::string_view kScriptsPrefix = "scripts/";
// Octal: the execute bits of owner, group and others.
constexpr std::uint32_t kExecuteBits = 0111;

bool is_slug_start(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_slug_char(char c) { return is_slug_start(c) || c == '-' || c == '_'; }

// The bytes of the UTF-8 character that starts at text[at] (the text is valid UTF-8).
std::string_view character_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The high bits of the lead byte give the length: 110xxxxx starts two bytes, 1110xxxx three, and
  // what remains is taken as four. For 0xC3, shifting right by 5 gives 6, so the width is 2.
  const std::size_t width = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
  return text.substr(at, width);
}

// One character between single quotes with Rust's Debug escapes: as in a string, except that the
// single quote is escaped and the double quote is not.
std::string debug_quoted_char(std::string_view character) {
  if (character == "'") return "'\\''";
  if (character == "\"") return "'\"'";
  // Written into one string: g++ 12 at -O3 warns of an impossible copy size in the "'" + … form.
  const std::string quoted = shell::debug_quoted(character);
  std::string out = "'";
  // Copies what lies between the double quotes that debug_quoted puts at both ends: from index 1,
  // two characters fewer than the whole.
  out.append(quoted, 1, quoted.size() - 2).push_back('\'');
  return out;
}

// Tests that the front matter parses as YAML and holds at most one document. The parsed nodes are
// dropped, so which keys it has plays no part here.
os::Result<void> check_front_matter(const std::string& front_matter) {
  try {
    if (YAML::LoadAll(front_matter).size() > 1) {
      return Error::invalid(std::string(kYamlSeveralDocuments));
    }
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return Error::invalid(fmt::format(fmt::runtime(kYamlError), e.msg));
    return Error::invalid(
        fmt::format(fmt::runtime(kYamlErrorAt), e.msg, e.mark.line + 1, e.mark.column + 1));
  } catch (const std::exception& e) {
    return Error::invalid(fmt::format(fmt::runtime(kYamlError), e.what()));
  }
  return {};
}

// "." and ".." as the URL standard reads path segments, percent-encoded dots included.
bool is_single_dot(std::string_view segment) {
  return segment == "." || segment == "%2e" || segment == "%2E";
}
bool is_double_dot(std::string_view segment) {
  if (segment == "..") return true;
  // The encoded spellings are four characters long (one dot encoded) or six (both), so other
  // lengths need no lowercased copy.
  if (segment.size() != 4 && segment.size() != 6) return false;
  std::string lower(segment);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// The segments after the path's leading "/", with "." and ".." resolved the way a URL parser
// resolves them (a trailing dot segment leaves an empty last segment).
std::vector<std::string> path_segments(std::string_view path) {
  std::vector<std::string> segments;
  path.remove_prefix(1);
  while (true) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    const bool last = slash == std::string_view::npos;
    if (is_double_dot(segment)) {
      // A ".." with nothing left to go up from is ignored, so "/../a" gives just a.
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.emplace_back(segment);
    }
    if (last) break;
    path.remove_prefix(slash + 1);
  }
  return segments;
}

bool is_special_scheme(std::string_view scheme) {
  std::string lower(scheme);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });
  return lower == "http" || lower == "https" || lower == "ws" || lower == "wss" || lower == "ftp" ||
         lower == "file";
}

// The archive's scripts as expected entries, in the archive's order.
os::Result<std::vector<ExpectedScriptEntry>> converted_entries(
    const std::vector<ArchivedScript>& scripts) {
  std::vector<ExpectedScriptEntry> entries;
  entries.reserve(scripts.size());
  for (const ArchivedScript& script : scripts) {
    std::string path = os::utf8_lossy(script.path);
    // Done before the prefix test, so "scripts\run.sh" is accepted and recorded as "run.sh",
    // without the prefix, as the expected entries have it.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!path.starts_with(kScriptsPrefix)) {
      return Error::invalid(fmt::format(fmt::runtime(kUnexpectedScriptPath), path));
    }
    entries.push_back({path.substr(kScriptsPrefix.size()), sha256_hex(script.bytes),
                       is_executable_mode(script.unix_mode)});
  }
  return entries;
}

}  // namespace

os::Result<void> check_skill_slug(std::string_view slug) {
  if (slug.empty()) return Error::invalid(std::string(kSlugEmpty));
  if (slug.size() > kMaxSlugBytes) {
    return Error::invalid(fmt::format(fmt::runtime(kSlugTooLong), slug.size()));
  }
  // Tested apart from the loop because "-" and "_" are allowed further on but not in first place.
  if (!is_slug_start(slug.front())) {
    return Error::invalid(fmt::format(fmt::runtime(kSlugBadStart), shell::debug_quoted(slug)));
  }
  // Steps by whole characters so that the message can show the offending one complete: for "aé" it
  // names 'é' and not its first byte. This relies on valid UTF-8. A slug that passes holds no "/"
  // and no ".", so it is a single path component.
  for (std::size_t at = 0; at < slug.size();) {
    const std::string_view character = character_at(slug, at);
    if (character.size() != 1 || !is_slug_char(character.front())) {
      return Error::invalid(fmt::format(fmt::runtime(kSlugBadCharacter),
                                        debug_quoted_char(character), shell::debug_quoted(slug)));
    }
    at += character.size();
  }
  return {};
}

os::Result<SkillMd> parse_skill_md(std::string_view text) {
  if (!text.starts_with(kDelimiter)) return Error::invalid(std::string(kMissingDelimiter));
  const std::string_view rest = text.substr(kDelimiter.size());
  // The first line that begins with "---" closes the front matter, whatever follows on it. For
  // "---\nname: x\n---\nbody", rest starts at the first newline, closing is 8, the front matter is
  // "\nname: x" and the body is "body".
  const auto closing = rest.find(kClosingDelimiter);
  if (closing == std::string_view::npos) return Error::invalid(std::string(kUnterminated));
  SkillMd parsed;
  parsed.front_matter = std::string(rest.substr(0, closing));
  std::string_view body = rest.substr(closing + kClosingDelimiter.size());
  // Takes off just the line break that ends the closing delimiter's line; further blank lines
  // belong to the body.
  if (body.starts_with('\n')) body.remove_prefix(1);
  // Measured without the front matter, and before the YAML parse and the copy of the body. Exactly
  // 1,048,576 bytes still pass.
  if (body.size() > kMaxBodyBytes) {
    return Error::invalid(fmt::format(fmt::runtime(kBodyTooLarge), body.size(), kMaxBodyBytes));
  }
  if (auto checked = check_front_matter(parsed.front_matter); !checked.has_value()) {
    return std::move(checked).error();
  }
  parsed.body = std::string(body);
  return parsed;
}

os::Result<std::string> skill_dir_from_source_url(std::string_view source_url) {
  const auto parsed = boost::urls::parse_uri(source_url);
  if (!parsed.has_value()) {
    return Error::invalid(fmt::format(fmt::runtime(kInvalidSourceUrl), parsed.error().message()));
  }
  // The path stays percent-encoded, so an encoded space in a folder name is still "%20" in the
  // result.
  std::string path(parsed->encoded_path());
  // A URL of these schemes with nothing after the host has the path "/", so it fails below for its
  // missing blob segment and not for having no path.
  if (path.empty() && is_special_scheme(parsed->scheme())) path.push_back('/');
  if (!path.starts_with('/')) {
    return Error::invalid(fmt::format(fmt::runtime(kNoPathSegments), source_url));
  }
  const std::vector<std::string> segments = path_segments(path);
  const auto blob = std::find(segments.begin(), segments.end(), "blob");
  if (blob == segments.end()) {
    return Error::invalid(fmt::format(fmt::runtime(kMissingBlob), source_url));
  }
  const auto j = static_cast<std::size_t>(blob - segments.begin());
  const std::size_t n = segments.size();
  // After the blob segment there must be one that is skipped, at least one folder and the file
  // name. "/o/r/blob/main/SKILL.md" has j = 2 and n = 5, so it is refused: the file must lie in a
  // folder.
  if (n <= j + 3) return Error::invalid(fmt::format(fmt::runtime(kMissingSkillPath), source_url));
  if (segments.back() != "SKILL.md") {
    return Error::invalid(fmt::format(fmt::runtime(kNotSkillMd), source_url));
  }
  std::string folder;
  // Joins what lies between the skipped segment and the file name. For
  // "/o/r/blob/main/tools/fmt/SKILL.md", j = 2 and n = 7, so segments 4 and 5 give "tools/fmt".
  for (std::size_t i = j + 2; i + 1 < n; ++i) {
    if (!folder.empty()) folder += '/';
    folder += segments[i];
  }
  return folder;
}

std::string scripts_manifest_text(std::vector<ExpectedScriptEntry> entries) {
  // Sorting by path makes the text, and so its hash, independent of the order in the archive. The
  // entries are taken by value so that the caller's order is untouched.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.path < b.path; });
  std::string text;
  for (const ExpectedScriptEntry& entry : entries) {
    text += entry.path;
    // A NUL ends the path and the hash, which keeps the fields apart whatever printable characters
    // a path contains.
    text += '\0';
    text += entry.sha256;
    text += '\0';
    text += entry.executable ? '1' : '0';
    text += '\n';
  }
  return text;
}

bool is_executable_mode(const std::optional<std::uint32_t>& unix_mode) {
  // One execute bit is enough: 0744 & 0111 leaves 0100, so it counts as executable, while 0644
  // leaves 0. An entry without a mode is not executable.
  return unix_mode.has_value() && (*unix_mode & kExecuteBits) != 0;
}

os::Result<void> check_script_entries(const std::vector<ArchivedScript>& scripts,
                                      const std::vector<ExpectedScriptEntry>& expected,
                                      std::string_view manifest_hash) {
  auto converted = converted_entries(scripts);
  if (!converted.has_value()) return std::move(converted).error();
  // With the lookups below, this catches extra files too. An archive holding a.sh twice against an
  // expected a.sh and b.sh passes the count, then fails as missing b.sh.
  if (converted->size() != expected.size()) {
    return Error::invalid(
        fmt::format(fmt::runtime(kCountMismatch), expected.size(), converted->size()));
  }
  // Keys and pointers refer into converted, which therefore must not be changed or moved until the
  // loop is done.
  std::map<std::string_view, const ExpectedScriptEntry*> by_path;
  for (const ExpectedScriptEntry& entry : *converted) by_path[entry.path] = &entry;
  for (const ExpectedScriptEntry& want : expected) {
    const auto found = by_path.find(want.path);
    if (found == by_path.end()) {
      return Error::invalid(fmt::format(fmt::runtime(kMissingScript), want.path));
    }
    if (found->second->executable != want.executable || found->second->sha256 != want.sha256) {
      return Error::invalid(fmt::format(fmt::runtime(kScriptMismatch), want.path));
    }
  }
  // Hashes the archive's own entries, not the expected list, and can give them away because
  // by_path is no longer used. The comparison is exact, so the letter case of the hex digits
  // counts.
  const std::string computed = sha256_hex(scripts_manifest_text(std::move(converted).value()));
  if (computed != manifest_hash) {
    return Error::invalid(
        fmt::format(fmt::runtime(kManifestHashMismatch), manifest_hash, computed));
  }
  return {};
}

}  // namespace kestrovale::app::skills
