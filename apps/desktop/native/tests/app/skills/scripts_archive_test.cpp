/*
 * Reads scripts out of zip archives built in memory or loaded from fixtures, and checks what is
 * collected, skipped or refused. Most tests go through read(), which fixes the skill folder to
 * tools/lint and the expected SKILL.md to body(), so an archive passes only if it holds that very
 * text under that folder. The last tests add HeapWatch around the call to bound its memory; the
 * heap limits are checked only in AddressSanitizer builds, the results in every build.
 */
#include "src/skills/scripts_archive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "app/skills/zip_writer.h"
#include "support/expected_support.h"

#if defined(__SANITIZE_ADDRESS__)
extern "C" {
// Returns zero when the pair of hooks could not be installed, which start() asserts against.
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                  std::size_t),
                                              void (*free_hook)(const volatile void*));
// The free hook is handed a pointer without a size, so the size has to be asked for here.
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace kestrovale::app::skills {
namespace {

using ::kestrovale::testing::deflated_entry;
using ::kestrovale::testing::deflated_zeros_entry;
using ::kestrovale::testing::ErrorIs;
using ::kestrovale::testing::stored_entry;
using ::kestrovale::testing::write_zip;
using ::kestrovale::testing::ZipWriterEntry;
using namespace std::string_view_literals;

// 256 MiB, the same number that the refusal text spells out in bytes.
constexpr std::uint64_t kCap = 268'435'456;

// Binary mode keeps line endings and archive bytes as they are on every platform. A file that
// can't be opened gives an empty string, not an error.
std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(KESTROVALE_FIXTURES_DIR) / "skill-archives" / name,
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Loaded on first use and then shared, so the archived SKILL.md and the text that read() expects
// are the same bytes.
const std::string& body() {
  static const std::string text = fixture("SKILL.md");
  return text;
}

ZipWriterEntry skill_md() { return stored_entry("tools/lint/SKILL.md", body()); }

// Works on its own copy, so the caller's entry keeps its system and attributes.
ZipWriterEntry with_mode(ZipWriterEntry entry, std::uint8_t system, std::uint32_t attributes) {
  entry.made_by_system = system;
  entry.external_attributes = attributes;
  return entry;
}

os::Result<std::vector<ArchivedScript>> read(const std::string& archive) {
  return read_scripts_archive(archive, "tools/lint", body());
}

// The collected paths, in order.
std::vector<std::string> paths_of(const std::vector<ArchivedScript>& scripts) {
  std::vector<std::string> out;
  for (const ArchivedScript& script : scripts) out.push_back(script.path);
  return out;
}

// Fixes the error kind to Invalid, so a test that names only a text still fails if the kind
// changes.
MATCHER_P(Fails, text, "") {
  return ::testing::ExplainMatchResult(ErrorIs(os::ErrorKind::Invalid, text), arg, result_listener);
}

// SKILL.md has to decode as well, since its text is compared before the scripts are returned; a
// single collected script therefore proves two decoded entries.
TEST(ScriptsArchiveTest, ReadsTheScriptOfEveryMethod) {
  const std::string script = fixture("check.sh");
  const std::string long_script = fixture("check-long.sh");
  // Longer than 64 KiB, the whole window of Deflate64, which is twice that of plain deflate.
  ASSERT_GT(long_script.size(), 65'536u);
  struct Case {
    const char* name;
    std::string archive;
    // A reference to one of the two strings above, which outlive the table.
    const std::string& want;
  };
  const Case cases[] = {
      {"stored", fixture("stored.zip"), script},
      {"deflate", fixture("deflate.zip"), script},
      {"deflate64", fixture("deflate64.zip"), long_script},
      {"bzip2", fixture("bzip2.zip"), script},
      {"lzma with end marker", fixture("lzma-marker.zip"), script},
      {"lzma without end marker", fixture("lzma-sized.zip"), script},
      {"zstandard",
       write_zip({::kestrovale::testing::zstd_entry("tools/lint/SKILL.md", body()),
                  ::kestrovale::testing::zstd_entry("tools/lint/scripts/check.sh", script)}),
       script},
      {"xz",
       write_zip({::kestrovale::testing::xz_entry("tools/lint/SKILL.md", body()),
                  ::kestrovale::testing::xz_entry("tools/lint/scripts/check.sh", script)}),
       script},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto scripts = read(c.archive);
    ASSERT_OK(scripts);
    ASSERT_EQ(scripts->size(), 1u);
    EXPECT_EQ((*scripts)[0].path, "scripts/check.sh");
    // Compares inside EXPECT_TRUE so that a mismatch doesn't print two scripts of more than 64
    // KiB.
    EXPECT_TRUE((*scripts)[0].bytes == c.want);
  }
}

// The text tells how far reading came. "open zip archive" is the container, "read zip entry N" is
// opening entry N counted from 0, and "read archived ..." is decoding an entry that belongs to the
// skill. Entries outside the skill are opened too, so an encrypted or unsupported one fails the
// whole archive.
TEST(ScriptsArchiveTest, ReaderFailuresNameTheEntryAndTheStep) {
  // A fixed seed gives the same bytes on every run.
  std::mt19937 engine(11);
  std::string random(2048, '\0');
  for (char& c : random) c = static_cast<char>(engine() & 0xff);
  const std::string script = fixture("check.sh");

  ZipWriterEntry aes = stored_entry("vendor/a", "x");
  aes.method = 99;
  ZipWriterEntry implode = stored_entry("vendor/b", "x");
  implode.method = 6;
  std::string damaged_local = write_zip({skill_md(), stored_entry("vendor/c", "x")});
  // 30 bytes of fixed header, 19 of the name tools/lint/SKILL.md and then the stored body end the
  // first entry, so this index holds the 'P' that opens the next header.
  damaged_local[30 + 19 + body().size()] = 'X';  // the second local header's signature
  ZipWriterEntry bad_script = deflated_entry("tools/lint/scripts/check.sh", script);
  // Only the recorded checksum is wrong. The data still decodes in full, and the failure comes at
  // its end.
  bad_script.crc32 ^= 0x80;
  ZipWriterEntry bad_skill_md = skill_md();
  bad_skill_md.crc32 ^= 1;
  ZipWriterEntry garbled = deflated_entry("tools/lint/scripts/check.sh", script);
  // The lowest three bits of the first byte are all set: a final block of type 3, which deflate
  // reserves, so decoding stops at once.
  garbled.payload = "\xff\xff\xff";
  std::string flipped = fixture("stored.zip");
  // Without this check a fixture lacking the text would make the next line index with npos.
  ASSERT_NE(flipped.find("-exec"), std::string::npos);
  // Turns '-' (0x2d) into 0x0d. The data is stored, so its text appears as is in the archive and
  // its length doesn't change; only the checksum can tell.
  flipped[flipped.find("-exec")] ^= 0x20;

  struct Case {
    const char* name;
    std::string archive;
    const char* want;
  };
  const Case cases[] = {
      {"random bytes", random, "open zip archive: invalid Zip archive: Could not find EOCD"},
      {"multi-disk",
       write_zip({skill_md(), stored_entry("tools/lint/scripts/x", "x")}, {.disk_number = 2}),
       "open zip archive: unsupported Zip archive: Multi-disk ZIP files are not supported"},
      {"ZipCrypto outside the skill", fixture("encrypted.zip"),
       "read zip entry 2: unsupported Zip archive: Password required to decrypt file"},
      {"method 99 without the encryption flag",
       write_zip({skill_md(), aes, stored_entry("tools/lint/scripts/x", "x")}),
       "read zip entry 1: unsupported Zip archive: Compression method not supported"},
      {"method 6",
       write_zip({skill_md(), stored_entry("tools/lint/scripts/x", "x"),
                  stored_entry("vendor/z", "z"), implode}),
       "read zip entry 3: unsupported Zip archive: Compression method not supported"},
      {"damaged local header", damaged_local,
       "read zip entry 1: invalid Zip archive: Invalid local file header"},
      {"script checksum", write_zip({skill_md(), bad_script}),
       "read archived script tools/lint/scripts/check.sh: Invalid checksum"},
      {"script data damaged in a 7-Zip archive", flipped,
       "read archived script tools/lint/scripts/check.sh: Invalid checksum"},
      {"script data undecodable", write_zip({skill_md(), garbled}),
       "read archived script tools/lint/scripts/check.sh: invalid block type"},
      {"SKILL.md checksum", write_zip({bad_skill_md}), "read archived SKILL.md: Invalid checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(read(c.archive), Fails(c.want));
  }
}

// Every entry whose path comes down to the skill's SKILL.md is compared, not just the first. A
// good copy followed by an old one is refused, and two good ones pass.
TEST(ScriptsArchiveTest, ComparesSkillMdExactlyAndEveryTime) {
  // The same text with CRLF line endings, which is enough to count as different.
  std::string crlf;
  for (const char c : body()) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  const ZipWriterEntry script = stored_entry("tools/lint/scripts/x", "x");
  EXPECT_THAT(read(write_zip({stored_entry("tools/lint/SKILL.md", crlf), script})),
              Fails("scripts archive SKILL.md does not match requested skill body"));
  EXPECT_THAT(read(write_zip({skill_md(), script, stored_entry("tools/./lint//SKILL.md", "old")})),
              Fails("scripts archive SKILL.md does not match requested skill body"));
  EXPECT_OK(read(write_zip({skill_md(), script, stored_entry("./tools\\lint/SKILL.md", body())})));
  // Only the named skill's SKILL.md counts.
  EXPECT_THAT(read(write_zip({stored_entry("tools/other/SKILL.md", body()), script})),
              Fails("scripts archive did not contain the expected SKILL.md path"));
}

// The names fall into four groups: those with "..", a root, a drive letter or a NUL; those that
// differ only in letter case; folders, which end in a slash or backslash; and those that merely
// resemble a wanted path. A ".." is skipped even where it would lead back into the skill, as in
// scripts/../SKILL.md.
TEST(ScriptsArchiveTest, SkipsUnsafeNamesAndIgnoresOthers) {
  // Each of these would either fail the SKILL.md comparison or add a script if it were taken.
  const std::string_view skipped[] = {
      "tools/lint/scripts/../SKILL.md",
      "tools/lint/scripts/../scripts/y",
      "/tools/lint/scripts/x",
      "\\tools\\lint\\scripts\\x",
      "C:/tools/lint/scripts/x",
      "c:tools/lint/scripts/x",
      "\\\\server\\share\\tools/lint/scripts/x",
      "//server/share/tools/lint/scripts/x",
      "../tools/lint/scripts/x",
      "tools/lint/scripts/nul\0byte"sv,
      "tools/lint/Scripts/x",
      "tools/lint/skill.md",
      "Tools/lint/scripts/x",
      "tools/lint/scripts/",
      "tools\\lint\\scripts\\sub\\",
      "tools/lint/SKILL.md.bak",
      "tools/lint",
  };
  for (const std::string_view name : skipped) {
    SCOPED_TRACE(name);
    // The good script comes last, so finding it shows that reading went on after the skipped name.
    auto scripts = read(write_zip({skill_md(), stored_entry(std::string(name), "not the body"),
                                   stored_entry("tools/lint/scripts/run", "run")}));
    ASSERT_OK(scripts);
    EXPECT_EQ(paths_of(*scripts), std::vector<std::string>{"scripts/run"});
  }
}

TEST(ScriptsArchiveTest, CollectsScriptsInArchiveOrderWithTheirSubfolders) {
  ZipWriterEntry ignored_broken = deflated_entry("docs/readme", "never read");
  // Not valid deflate data, yet the archive passes: the entry lies outside the skill, so it is
  // opened but not decoded.
  ignored_broken.payload = "\xff\xff";
  // SKILL.md stands in the middle, so scripts met before it are kept until it turns up. Paths come
  // back relative to the skill folder with forward slashes and without "." or doubled slashes. The
  // last entry is a file called like the folder and yields the bare path "scripts".
  auto scripts = read(write_zip({
      stored_entry("tools/lint/scripts/z.sh", "z"),
      ignored_broken,
      stored_entry("tools\\lint\\scripts\\win.cmd", "w"),
      skill_md(),
      stored_entry("tools/lint/scripts/lib/util", "u"),
      stored_entry("./tools//lint/scripts/./a.sh", "a"),
      stored_entry("tools/lint/scripts", "a file named like the folder"),
  }));
  ASSERT_OK(scripts);
  EXPECT_EQ(paths_of(*scripts),
            (std::vector<std::string>{"scripts/z.sh", "scripts/win.cmd", "scripts/lib/util",
                                      "scripts/a.sh", "scripts"}));
  EXPECT_EQ((*scripts)[2].bytes, "u");
  EXPECT_EQ((*scripts)[4].bytes, "a file named like the folder");
}

// An empty folder name stands for the root of the archive.
TEST(ScriptsArchiveTest, ReadsASkillAtTheTopOfTheArchive) {
  auto scripts = read_scripts_archive(
      write_zip({stored_entry("SKILL.md", body()), stored_entry("scripts/go", "go")}), "", body());
  ASSERT_OK(scripts);
  EXPECT_EQ(paths_of(*scripts), std::vector<std::string>{"scripts/go"});
}

// An empty archive lacks both SKILL.md and scripts and reports SKILL.md, so that check comes
// first. A folder entry alone doesn't count as a script.
TEST(ScriptsArchiveTest, EndChecksComeInOrder) {
  EXPECT_THAT(read(write_zip({})),
              Fails("scripts archive did not contain the expected SKILL.md path"));
  EXPECT_THAT(read(write_zip({stored_entry("tools/lint/scripts/x", "x")})),
              Fails("scripts archive did not contain the expected SKILL.md path"));
  EXPECT_THAT(read(write_zip({skill_md(), stored_entry("tools/lint/scripts/", "")})),
              Fails("scripts archive did not contain any scripts for this skill"));
}

// For system 3 the mode is the upper 16 bits of the attributes; the low 0x20 in the second row has
// no effect. For system 0 it is made up from the MS-DOS bits: 0x10 selects the folder mode, and
// 0x01 masks the result with 0555, which clears the file type too, so 0100664 becomes 0444.
// Attributes of zero, or another system, give no mode.
TEST(ScriptsArchiveTest, TakesTheUnixModeFromTheSystemAndAttributes) {
  struct Case {
    const char* name;
    std::uint8_t system;
    std::uint32_t attributes;
    std::optional<std::uint32_t> want;
  };
  const Case cases[] = {
      {"unix executable", 3, 0100755U << 16, 0100755},
      {"unix file", 3, 0100644U << 16 | 0x20, 0100644},
      {"ms-dos archive attribute", 0, 0x20, 0100664},
      {"ms-dos read-only", 0, 0x21, 0444},
      {"ms-dos directory", 0, 0x10, 040775},
      {"ms-dos read-only directory", 0, 0x11, 0555},
      {"no attributes", 3, 0, std::nullopt},
      {"ntfs", 10, 0x20, std::nullopt},
      {"macintosh", 7, 0100755U << 16, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto scripts = read(write_zip({skill_md(), with_mode(stored_entry("tools/lint/scripts/x", "x"),
                                                         c.system, c.attributes)}));
    ASSERT_OK(scripts);
    ASSERT_EQ(scripts->size(), 1u);
    EXPECT_EQ((*scripts)[0].unix_mode, c.want);
  }
}

// 0120000 is the Unix file type of a symbolic link. The link isn't followed: its bytes are the
// target path, and the type stays in the mode for the caller to see.
TEST(ScriptsArchiveTest, CollectsASymbolicLinkWithItsTargetAndMode) {
  auto scripts =
      read(write_zip({skill_md(), with_mode(stored_entry("tools/lint/scripts/tool", "../bin/tool"),
                                            3, 0120777U << 16)}));
  ASSERT_OK(scripts);
  ASSERT_EQ(scripts->size(), 1u);
  EXPECT_EQ((*scripts)[0].bytes, "../bin/tool");
  EXPECT_EQ((*scripts)[0].unix_mode, 0120777u);
}

// Heap use while a call runs, seen through AddressSanitizer's allocation hooks: the largest single
// allocation and the most bytes live at once beyond those live at start().
class HeapWatch {
 public:
  // Without the sanitizer the counters stay at zero and would pass any upper bound, so tests ask
  // here before they compare.
  static bool available() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
  }
  static void start() {
#if defined(__SANITIZE_ADDRESS__)
    // A static local installs the hooks once per process, however often start() runs. From then on
    // watching_ alone decides whether they count.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    ASSERT_TRUE(installed);
#endif
    // The counters are cleared before watching begins, so nothing counted in between is lost and
    // no earlier run leaks in.
    live_ = 0;
    peak_ = 0;
    largest_ = 0;
    watching_ = true;
  }
  // Leaves the counters as they are, to be read afterwards.
  static void stop() { watching_ = false; }
  static std::int64_t peak() { return peak_; }
  static std::uint64_t largest() { return largest_; }

 private:
#if defined(__SANITIZE_ADDRESS__)
  static void on_malloc(const volatile void*, std::size_t size) {
    if (!watching_) return;
    // The addition returns the new total in one atomic step, so each thread compares a total that
    // really occurred.
    const std::int64_t now = live_ += static_cast<std::int64_t>(size);
    // Raises the peak without a lock. A failed exchange reloads `seen`, and the loop ends once the
    // peak is at least `now`. The work is in the condition, so the body is empty.
    for (std::int64_t seen = peak_; now > seen && !peak_.compare_exchange_weak(seen, now);) {
    }
    for (std::uint64_t seen = largest_;
         size > seen && !largest_.compare_exchange_weak(seen, size);) {
    }
  }
  // Blocks allocated before start() are subtracted as well when they are freed meanwhile, so the
  // balance can drop below zero; that is why it is signed.
  static void on_free(const volatile void* p) {
    if (!watching_ || p == nullptr) return;
    live_ -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(p));
  }
#endif

  // The hooks are plain functions without a context argument, so their state has to be static, and
  // atomic because any thread may allocate.
  static inline std::atomic<bool> watching_ = false;
  static inline std::atomic<std::int64_t> live_ = 0;
  static inline std::atomic<std::int64_t> peak_ = 0;
  static inline std::atomic<std::uint64_t> largest_ = 0;
};

// The script alone stays within the cap unless SKILL.md is counted too, so the refusal shows that
// the limit holds for the sum of what is decompressed.
TEST(ScriptsArchiveTest, StopsAtTheDecompressionCapWithinItsMemory) {
  // Together with SKILL.md the script is one byte over the cap.
  ZipWriterEntry bomb = deflated_zeros_entry("tools/lint/scripts/big", kCap - body().size() + 1);
  // The archive itself is under 1 MiB, so the size of the input gives no warning.
  ASSERT_LT(bomb.payload.size(), 1u << 20);
  ZipWriterEntry lying = bomb;
  // Declares 100 bytes for data of nearly 256 MiB. The same refusal shows that the bytes produced
  // are counted, not the declared size.
  lying.uncompressed_size = 100;
  for (const ZipWriterEntry& script : {bomb, lying}) {
    SCOPED_TRACE(script.uncompressed_size);
    const std::string archive = write_zip({skill_md(), script});
    // The archive is built before watching starts, so its own memory isn't in the figures.
    HeapWatch::start();
    const auto scripts = read(archive);
    HeapWatch::stop();
    EXPECT_THAT(scripts, Fails("scripts archive exceeds 268435456 bytes when decompressed"));
    // The refusal has been checked by now in every build; only the heap limits are passed over.
    if (!HeapWatch::available()) continue;
    EXPECT_LE(HeapWatch::largest(), kCap);
    // Growing a buffer whose declared size lied copies it once more near the end.
    EXPECT_LT(HeapWatch::peak(), static_cast<std::int64_t>(2 * kCap));
  }
}

// The foreign entry would unpack to 512 MiB, twice the cap. Success shows that it doesn't count
// towards the cap, and a peak below 1 MiB that it isn't unpacked at all.
TEST(ScriptsArchiveTest, NeverDecompressesEntriesOutsideTheSkill) {
  const std::string archive = write_zip({deflated_zeros_entry("vendor/huge.bin", 2 * kCap),
                                         skill_md(), stored_entry("tools/lint/scripts/x", "x")});
  HeapWatch::start();
  const auto scripts = read(archive);
  HeapWatch::stop();
  ASSERT_OK(scripts);
  EXPECT_EQ(paths_of(*scripts), std::vector<std::string>{"scripts/x"});
  // Comes after the result checks, so those run without the sanitizer too.
  if (!HeapWatch::available()) GTEST_SKIP() << "heap use is watched under AddressSanitizer only";
  EXPECT_LT(HeapWatch::peak(), 1 << 20);
}

}  // namespace
}  // namespace kestrovale::app::skills
