/*
 * Picks one skill's files out of a ZIP archive held in memory: it confirms that the archived
 * SKILL.md equals the body the caller already has and returns the scripts beside it. Entry names
 * and the skill folder are cut into components by the same splitter, so they compare component by
 * component whichever separator was used. A collector then walks the entries once, opening each in
 * turn, and the first failure ends the walk. The SKILL.md and the scripts draw on one shared
 * decompression budget, and success needs the SKILL.md and at least one script.
 */
#include "src/skills/scripts_archive.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/skills/zip_archive.h"

namespace kestrovale::app::skills {

namespace {

using os::Error;

constexpr std::string_view kOpenFailed = "open zip archive: {}";
// The reader's own text fills the second slot, as in "read zip entry 3: unsupported Zip archive:
// Password required to decrypt file"; the index counts from 0 in central-directory order.
constexpr std::string_view kEntryFailed = "read zip entry {}: {}";
constexpr std::string_view kSkillMdReadFailed = "read archived SKILL.md: {}";
constexpr std::string_view kSkillMdMismatch =
    "scripts archive SKILL.md does not match requested skill body";
constexpr std::string_view kStripFailed = "strip skill dir from script path: prefix not found";
constexpr std::string_view kScriptReadFailed = "read archived script {}: {}";
constexpr std::string_view kNoSkillMd =
    "scripts archive did not contain the expected SKILL.md path";
constexpr std::string_view kNoScripts =
    "scripts archive did not contain any scripts for this skill";
// The number is written out by hand and has to change together with kMaxDecompressedBytes.
constexpr std::string_view kTooLarge = "scripts archive exceeds 268435456 bytes when decompressed";

// A small archive can decompress to gigabytes: SKILL.md and the scripts together stop here.
constexpr std::size_t kMaxDecompressedBytes = 268'435'456;

constexpr std::uint8_t kMadeByMsDos = 0;
constexpr std::uint8_t kMadeByUnix = 3;
constexpr std::uint32_t kDosReadOnly = 0x01;
constexpr std::uint32_t kDosDirectory = 0x10;

using Components = std::vector<std::string_view>;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "/" and "\" both separate; repeated separators count as one.
Components split_components(std::string_view name) {
  Components out;
  while (!name.empty()) {
    const auto end = std::find_if(name.begin(), name.end(), is_separator);
    const auto length = static_cast<std::size_t>(end - name.begin());
    if (length > 0) out.push_back(name.substr(0, length));
    // The last component may have no separator after it, and length + 1 would then pass the end;
    // min keeps the removal in range. For "a//b" the steps remove 2, 1 and 1 bytes.
    name.remove_prefix(std::min(name.size(), length + 1));
  }
  return out;
}

// Names that start at a root (which covers "\\" and "//" UNC prefixes), carry a drive prefix or
// hold a NUL never name a place inside the skill, whatever the platform.
bool is_rooted_or_odd(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return true;
  if (!name.empty() && is_separator(name.front())) return true;
  const bool letter = name.size() >= 2 &&
                      ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
  return letter && name[1] == ':';
}

// The entry's path inside the archive without "." components; none for a name that is rooted,
// holds a ".." component anywhere or has no components.
std::optional<Components> normalised_path(std::string_view name) {
  if (is_rooted_or_odd(name)) return std::nullopt;
  Components out;
  for (const std::string_view component : split_components(name)) {
    if (component == ".") continue;
    if (component == "..") return std::nullopt;
    out.push_back(component);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Whole components are compared, so "skill/scripts-old/x" does not lie under "skill/scripts". The
// size test comes first because std::equal reads prefix.size() elements of path.
bool starts_with(const Components& path, const Components& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::string join(Components::const_iterator begin, Components::const_iterator end) {
  std::string out;
  for (auto it = begin; it != end; ++it) {
    if (!out.empty()) out.push_back('/');
    out.append(*it);
  }
  return out;
}

std::optional<std::uint32_t> unix_mode_of(const ZipEntry& entry) {
  const std::uint32_t attributes = entry.external_attributes;
  if (attributes == 0) return std::nullopt;
  // The upper half holds the mode: 0x81ED0000 gives 0x81ED, which is 0100755.
  if (entry.made_by_system == kMadeByUnix) return attributes >> 16;
  if (entry.made_by_system != kMadeByMsDos) return std::nullopt;
  std::uint32_t mode = (attributes & kDosDirectory) != 0 ? 040775 : 0100664;
  // The mask clears the file type bits as well as the write bits: 0100664 becomes 0444 and 040775
  // becomes 0555.
  if ((attributes & kDosReadOnly) != 0) mode &= 0555;
  return mode;
}

// One pass over the archive's entries, in central-directory order.
class ScriptsCollector {
 public:
  ScriptsCollector(const ZipArchive& zip, std::string_view skill_folder, std::string_view body)
      : zip_(zip), body_(body) {
    // "." is dropped here as in normalised_path, or "./skill" would match no entry. A ".." stays,
    // and since no normalised path contains one, such a folder matches nothing. An empty folder
    // stands for the archive's root.
    for (const std::string_view component : split_components(skill_folder)) {
      if (component != ".") folder_.push_back(component);
    }
    skill_md_ = folder_;
    skill_md_.push_back("SKILL.md");
    scripts_ = folder_;
    scripts_.push_back("scripts");
  }

  os::Result<std::vector<ArchivedScript>> run() {
    for (std::size_t index = 0; index < zip_.entries().size(); ++index) {
      if (auto visited = visit(index); !visited.has_value()) return visited.error();
    }
    // Tested before the scripts, so an archive lacking both is reported as lacking its SKILL.md.
    if (!found_skill_md_) return Error::invalid(std::string(kNoSkillMd));
    if (scripts_found_.empty()) return Error::invalid(std::string(kNoScripts));
    // Moves the list out, so a collector serves for one run.
    return std::move(scripts_found_);
  }

 private:
  os::Result<void> visit(std::size_t index) {
    // Opening comes before any look at the name, so an entry that cannot be opened fails the
    // archive even if its name would be skipped.
    auto reader = zip_.open_entry(index);
    if (!reader.has_value()) {
      return Error::invalid(fmt::format(kEntryFailed, index, reader.error().text));
    }
    const ZipEntry& entry = zip_.entries()[index];
    const std::optional<Components> path = normalised_path(entry.name);
    if (!path.has_value()) return {};
    // The path may occur more than once; each such entry is compared with the body, and one
    // mismatch fails the archive.
    if (*path == skill_md_) return check_skill_md(*reader);
    if (!starts_with(*path, scripts_)) return {};
    // A directory entry: its files, if any, are entries of their own.
    if (!entry.name.empty() && is_separator(entry.name.back())) return {};
    if (!starts_with(*path, folder_)) return Error::invalid(std::string(kStripFailed));
    const std::string full_path = join(path->begin(), path->end());
    auto bytes = read(*reader, [&](std::string_view text) {
      return fmt::format(kScriptReadFailed, full_path, text);
    });
    if (!bytes.has_value()) return bytes.error();
    // Drops only the skill folder: with folder "skills/a", the entry "skills/a/scripts/x.sh" is
    // stored as "scripts/x.sh".
    const auto skill_relative = path->begin() + static_cast<std::ptrdiff_t>(folder_.size());
    scripts_found_.push_back(
        {join(skill_relative, path->end()), std::move(*bytes), unix_mode_of(entry)});
    return {};
  }

  os::Result<void> check_skill_md(const ZipEntryReader& reader) {
    auto bytes =
        read(reader, [](std::string_view text) { return fmt::format(kSkillMdReadFailed, text); });
    if (!bytes.has_value()) return bytes.error();
    if (*bytes != body_) return Error::invalid(std::string(kSkillMdMismatch));
    found_skill_md_ = true;
    return {};
  }

  // Reads a selected entry within what is left of the decompression budget; `word_failure` turns
  // a reader failure into the complete message.
  template <class WordFailure>
  os::Result<std::string> read(const ZipEntryReader& reader, WordFailure word_failure) {
    // The limit is what earlier entries left over: after a SKILL.md of 1,000 bytes, the next entry
    // may yield 268,434,456.
    auto content = reader.read(budget_left_);
    if (!content.has_value()) return Error::invalid(word_failure(content.error().text));
    if (content->over_limit) return Error::invalid(std::string(kTooLarge));
    // Cannot wrap as long as content not marked over_limit is no longer than the limit passed in;
    // the return above has to stay ahead of it.
    budget_left_ -= content->bytes.size();
    return std::move(content->bytes);
  }

  // Held by reference, while the component lists are views into the folder string and the
  // literals, so archive and folder must outlive the collector.
  const ZipArchive& zip_;
  std::string_view body_;
  Components folder_;
  Components skill_md_;
  Components scripts_;
  std::size_t budget_left_ = kMaxDecompressedBytes;
  bool found_skill_md_ = false;
  std::vector<ArchivedScript> scripts_found_;
};

}  // namespace

os::Result<std::vector<ArchivedScript>> read_scripts_archive(std::string_view archive,
                                                             std::string_view skill_folder,
                                                             std::string_view body) {
  auto zip = ZipArchive::open(archive);
  if (!zip.has_value()) return Error::invalid(fmt::format(kOpenFailed, zip.error().text));
  return ScriptsCollector(*zip, skill_folder, body).run();
}

}  // namespace kestrovale::app::skills
