/*
 * Tests the zip reader beneath the skill code, on archives it should read and on damaged ones it
 * must turn down with a text. Most failure tests go through first_failure(), which opens an
 * archive, opens each entry and reads it, and returns the first error of those three steps. Header
 * damage is written at fixed offsets into small archives from write_zip(), so these tests depend
 * on its exact layout and check signatures before they rely on it. The last two tests cut or
 * overwrite whole fixtures byte by byte.
 */
#include "src/skills/zip_archive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "app/skills/zip_writer.h"
#include "support/expected_support.h"

namespace kestrovale::app::skills {
namespace {

using ::kestrovale::testing::ErrorText;
using ::kestrovale::testing::get32;
using ::kestrovale::testing::put16;
using ::kestrovale::testing::put32;
using ::kestrovale::testing::put64;
using ::kestrovale::testing::stored_entry;
using ::kestrovale::testing::write_zip;
using ::kestrovale::testing::ZipWriterEntry;
using ::kestrovale::testing::ZipWriterOptions;

// A file that can't be opened comes back as an empty string, so a test that loops over the bytes
// has to check for that itself.
std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(KESTROVALE_FIXTURES_DIR) / "skill-archives" / name,
                   std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Opens `bytes`, then opens and reads every entry; the first failure's text, or "" when all
// entries read.
std::string first_failure(std::string_view bytes) {
  // A failure here concerns the archive as a whole, one from open_entry() a single entry's headers
  // or method, and one from read() its data.
  auto zip = ZipArchive::open(bytes);
  if (!zip.has_value()) return zip.error().text;
  for (std::size_t i = 0; i < zip->entries().size(); ++i) {
    auto reader = zip->open_entry(i);
    if (!reader.has_value()) return reader.error().text;
    // Caps what a single entry may produce at 16 MiB, whatever size a damaged header claims.
    auto content = reader->read(1 << 24);
    if (!content.has_value()) return content.error().text;
  }
  return "";
}

// The same two entries are wrapped in four kinds of container and must read alike. With the
// 300-byte comment the 22-byte end record starts 322 bytes before the end, so it has to be
// searched for and can't be taken from a fixed place.
TEST(ZipArchiveTest, ReadsZip64AndCommentedArchivesLikeAnyOther) {
  ZipWriterEntry script = stored_entry("tools/run.sh", "#!/bin/sh\necho run\n");
  script.external_attributes = 0100755U << 16;
  ZipWriterEntry notes = ::kestrovale::testing::deflated_entry("notes.txt", "notes, notes, notes");
  notes.made_by_system = 0;
  notes.external_attributes = 0x20;
  struct Case {
    const char* name;
    ZipWriterOptions options;
  };
  const Case cases[] = {
      {"plain", {}},
      {"zip64", {.zip64 = true}},
      {"comment", {.comment = "made for a test"}},
      {"zip64 and comment", {.zip64 = true, .comment = std::string(300, 'c')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A named string, so the buffer outlives every use of the opened archive.
    const std::string bytes = write_zip({script, notes}, c.options);
    auto zip = ZipArchive::open(bytes);
    ASSERT_OK(zip);
    ASSERT_EQ(zip->entries().size(), 2u);
    const ZipEntry& first = zip->entries()[0];
    EXPECT_EQ(first.name, "tools/run.sh");
    EXPECT_EQ(first.made_by_system, 3);
    EXPECT_EQ(first.external_attributes, 0100755U << 16);
    const ZipEntry& second = zip->entries()[1];
    EXPECT_EQ(second.name, "notes.txt");
    EXPECT_EQ(second.made_by_system, 0);
    EXPECT_EQ(second.external_attributes, 0x20u);
    // Method 8 is deflate; the first entry is stored.
    EXPECT_EQ(second.method, 8);

    for (std::size_t i = 0; i < 2; ++i) {
      auto reader = zip->open_entry(i);
      ASSERT_OK(reader);
      auto content = reader->read(1 << 20);
      ASSERT_OK(content);
      EXPECT_FALSE(content->over_limit);
      EXPECT_EQ(content->bytes, i == 0 ? "#!/bin/sh\necho run\n" : "notes, notes, notes");
    }
  }
}

TEST(ZipArchiveTest, DecodesNamesAsUtf8WhenFlaggedElseAsCodePage437) {
  std::string high;
  // Counts in an int because a char can't go past 0xff, so the loop would never end. The result is
  // all 128 bytes of the upper half, one character each in code page 437.
  for (int byte = 0x80; byte <= 0xff; ++byte) high.push_back(static_cast<char>(byte));
  ZipWriterEntry utf8 = stored_entry("caf\xc3\xa9/\xc3\xbc", "");
  // Bit 11 of the flags marks a name as UTF-8. Without it, bytes 0x82 and 0x81 are read as é and ü
  // of code page 437, so the first two entries get the same name from different bytes.
  utf8.flags = 1 << 11;
  // 0xff can't occur in UTF-8. The name is still accepted, with U+FFFD in place of the bad byte.
  ZipWriterEntry ill_formed = stored_entry("a\xff", "");
  ill_formed.flags = 1 << 11;
  const std::string bytes =
      write_zip({stored_entry("caf\x82/\x81", ""), utf8, stored_entry(high, ""), ill_formed});
  auto zip = ZipArchive::open(bytes);
  ASSERT_OK(zip);
  ASSERT_EQ(zip->entries().size(), 4u);
  EXPECT_EQ(zip->entries()[0].name, "café/ü");
  EXPECT_EQ(zip->entries()[1].name, "café/ü");
  EXPECT_EQ(
      zip->entries()[2].name,
      "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪"
      "┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0");
  EXPECT_EQ(zip->entries()[3].name, "a\uFFFD");
}

TEST(ZipArchiveTest, RefusesWhatItCannotRead) {
  std::mt19937 engine(7);
  std::string random(4096, '\0');
  for (char& c : random) c = static_cast<char>(engine() & 0xff);

  ZipWriterEntry encrypted = stored_entry("a", "x");
  // Bit 0 of the flags marks an entry as encrypted.
  encrypted.flags = 1;
  ZipWriterEntry aes = stored_entry("a", "x");
  aes.method = 99;
  ZipWriterEntry implode = stored_entry("a", "x");
  implode.method = 6;
  // Both encrypted and of an unsupported method. The expected text asks for a password, so
  // encryption is checked before the method.
  ZipWriterEntry encrypted_aes = aes;
  encrypted_aes.flags = 1;
  ZipWriterEntry bad_crc = stored_entry("a", "x");
  // Every header stays valid, so this fails only once the data has been read, and its text has no
  // "Zip archive" prefix.
  bad_crc.crc32 ^= 1;
  std::string zip64_disks = write_zip({stored_entry("a", "x")}, {.zip64 = true});
  // The locator ends where the 22-byte end record begins, and its last four bytes are the number
  // of disks.
  put32(zip64_disks, zip64_disks.size() - 22 - 4, 2);  // the locator's number of disks

  struct Case {
    const char* name;
    std::string bytes;
    const char* want;
  };
  const Case cases[] = {
      {"random bytes", random, "invalid Zip archive: Could not find EOCD"},
      {"empty", "", "invalid Zip archive: Could not find EOCD"},
      {"multi-disk", write_zip({stored_entry("a", "x")}, {.disk_number = 1}),
       "unsupported Zip archive: Multi-disk ZIP files are not supported"},
      {"multi-disk zip64", zip64_disks,
       "unsupported Zip archive: Multi-disk ZIP files are not supported"},
      {"encrypted", write_zip({encrypted}),
       "unsupported Zip archive: Password required to decrypt file"},
      {"encrypted method 99", write_zip({encrypted_aes}),
       "unsupported Zip archive: Password required to decrypt file"},
      {"method 99", write_zip({aes}), "unsupported Zip archive: Compression method not supported"},
      {"method 6", write_zip({implode}),
       "unsupported Zip archive: Compression method not supported"},
      {"checksum", write_zip({bad_crc}), "Invalid checksum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(first_failure(c.bytes), c.want);
  }
}

// Offsets inside the archive write_zip makes of one stored entry "a" holding "x", no comment.
constexpr std::size_t kLocalNameSize = 26;
constexpr std::size_t kDirectory = 30 + 1 + 1;  // after the local header, name and data
// The fixed part of a directory header puts the compressed size at 20, the name length at 28 and
// the local header's offset at 42. With the directory at 32 these are bytes 52, 60 and 74.
constexpr std::size_t kDirectoryCompressedSize = kDirectory + 20;
constexpr std::size_t kDirectoryNameSize = kDirectory + 28;
constexpr std::size_t kDirectoryLocalOffset = kDirectory + 42;
// 46 bytes of fixed header and a one-byte name bring the end record to 79. Its 22 bytes close the
// archive at 101.
constexpr std::size_t kEnd = kDirectory + 46 + 1;
// The total count. The count for this disk sits two bytes earlier, and a test that changes only
// one of them makes the two disagree.
constexpr std::size_t kEndEntries = kEnd + 10;
constexpr std::size_t kEndDirectorySize = kEnd + 12;
constexpr std::size_t kEndDirectoryOffset = kEnd + 16;

// Every row must end in one of the reader's own texts, including offsets and sizes near the top of
// the 32-bit range, where a sum kept in 32 bits would wrap to a small number and look valid.
TEST(ZipArchiveTest, DamagedHeadersFailWithAReaderText) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* want;
  };
  const Case cases[] = {
      {"directory offset past the end",
       [](std::string& b) { put32(b, kEndDirectoryOffset, 0x7fffffff); },
       "invalid Zip archive: Invalid central directory size or offset"},
      {"directory size that wraps", [](std::string& b) { put32(b, kEndDirectorySize, 0xffffffff); },
       "invalid Zip archive: Invalid central directory size or offset"},
      {"directory overlapping the end record",
       [](std::string& b) { put32(b, kEndDirectorySize, 47 + 10); },
       "invalid Zip archive: Invalid central directory size or offset"},
      {"directory pointing into itself",
       [](std::string& b) {
         // Offset 36 and size 43 still add up to 79, the start of the end record. The range check
         // passes, and the missing signature has to be noticed instead.
         put32(b, kEndDirectoryOffset, kDirectory + 4);
         put32(b, kEndDirectorySize, 43);
       },
       "invalid Zip archive: Invalid Central Directory header"},
      {"more entries than the directory holds", [](std::string& b) { put16(b, kEndEntries, 2); },
       "unsupported Zip archive: Multi-disk ZIP files are not supported"},
      {"more entries on every count",
       [](std::string& b) {
         // Both counts say 3, so they agree and the archive isn't taken for a multi-disk one. The
         // first header reads, and the second would start where the directory already ends.
         put16(b, kEndEntries - 2, 3);
         put16(b, kEndEntries, 3);
       },
       "invalid Zip archive: Invalid Central Directory header"},
      {"name running past the directory",
       [](std::string& b) { put16(b, kDirectoryNameSize, 0xffff); },
       "invalid Zip archive: Invalid Central Directory header"},
      {"local header past the end",
       [](std::string& b) { put32(b, kDirectoryLocalOffset, 0xfffffff0); },
       "invalid Zip archive: Invalid local file header"},
      {"local header inside the directory",
       [](std::string& b) { put32(b, kDirectoryLocalOffset, kDirectory); },
       "invalid Zip archive: Invalid local file header"},
      {"local header signature", [](std::string& b) { b[0] = 'X'; },
       "invalid Zip archive: Invalid local file header"},
      {"local name running past the end", [](std::string& b) { put16(b, kLocalNameSize, 0xffff); },
       "invalid Zip archive: Invalid local file header"},
      {"data running past the end",
       [](std::string& b) { put32(b, kDirectoryCompressedSize, 0xfffffff0); },
       "invalid Zip archive: Entry data lies outside the archive"},
      {"comment longer than what follows", [](std::string& b) { put16(b, kEnd + 20, 1); },
       "invalid Zip archive: Could not find EOCD"},
  };
  const std::string valid = write_zip({stored_entry("a", "x")});
  // Proves that the offsets above still fit what write_zip() produces. If they didn't, the damage
  // would land in other fields and the rows would test something else.
  ASSERT_EQ(get32(valid, kDirectory), 0x02014b50u);
  ASSERT_EQ(get32(valid, kEnd), 0x06054b50u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row, so damage doesn't add up.
    std::string bytes = valid;
    c.damage(bytes);
    EXPECT_EQ(first_failure(bytes), c.want);
  }
}

// Zip64 fields have 64 bits, so adding to them can wrap around. A local header offset of 2^64 - 6
// plus the 30 bytes of the header gives 24, which looks like a place inside the file; a check has
// to compare without that sum.
TEST(ZipArchiveTest, DamagedZip64RecordsFailWithAReaderText) {
  const std::string valid = write_zip({stored_entry("a", "x")}, {.zip64 = true});
  // Measured from the end: a 22-byte end record, before it the 20-byte locator, and before that
  // the 56-byte zip64 record.
  const std::size_t locator = valid.size() - 22 - 20;
  const std::size_t record = locator - 56;
  // Local header, one-byte name, 20 bytes of zip64 extra field and one byte of data, so the
  // directory starts at 52.
  const std::size_t directory = 30 + 1 + 20 + 1;
  // Skips the fixed header, the name and the four bytes of the extra field's id and length, giving
  // 103. The uncompressed size comes first there, the compressed size at +8 and the local header's
  // offset at +16.
  const std::size_t directory_extra = directory + 46 + 1 + 4;
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
    const char* want;
  };
  const Case cases[] = {
      {"record offset past the end", [&](std::string& b) { put64(b, locator + 8, ~0ULL); },
       "invalid Zip archive: Invalid ZIP64 end of central directory record"},
      {"record offset inside the locator",
       [&](std::string& b) { put64(b, locator + 8, locator - 10); },
       "invalid Zip archive: Invalid ZIP64 end of central directory record"},
      {"directory size that wraps", [&](std::string& b) { put64(b, record + 40, ~0ULL); },
       "invalid Zip archive: Invalid central directory size or offset"},
      {"directory offset that wraps", [&](std::string& b) { put64(b, record + 48, ~0ULL - 3); },
       "invalid Zip archive: Invalid central directory size or offset"},
      {"entry count beyond the directory",
       [&](std::string& b) {
         // Both counts get the same huge number so that they agree. Reading has to stop at the
         // first header the directory can't supply.
         put64(b, record + 24, ~0ULL);
         put64(b, record + 32, ~0ULL);
       },
       "invalid Zip archive: Invalid Central Directory header"},
      {"local header offset that wraps",
       [&](std::string& b) { put64(b, directory_extra + 16, ~0ULL - 5); },
       "invalid Zip archive: Invalid local file header"},
      {"compressed size that wraps", [&](std::string& b) { put64(b, directory_extra + 8, ~0ULL); },
       "invalid Zip archive: Entry data lies outside the archive"},
  };
  // As with the plain archive, the signatures confirm the computed offsets before any row writes
  // through them.
  ASSERT_EQ(get32(valid, directory), 0x02014b50u);
  ASSERT_EQ(get32(valid, record), 0x06064b50u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = valid;
    c.damage(bytes);
    EXPECT_EQ(first_failure(bytes), c.want);
  }
}

const char* const kFixtures[] = {"stored.zip",      "deflate.zip",    "deflate64.zip", "bzip2.zip",
                                 "lzma-marker.zip", "lzma-sized.zip", "encrypted.zip"};

// Texts about an entry's content, such as "Invalid checksum", don't match: only the container and
// its headers are reported with these prefixes.
bool is_reader_text(const std::string& text) {
  return text.starts_with("invalid Zip archive: ") || text.starts_with("unsupported Zip archive: ");
}

TEST(ZipArchiveTest, EveryTruncationOfAFixtureFailsWithAReaderText) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    const std::string bytes = fixture(name);
    // An empty fixture would give the loop below nothing to do and let the test pass.
    ASSERT_FALSE(bytes.empty());
    // Starts with no bytes at all and stops one short of the full length, since the whole archive
    // may well be readable.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      const std::string failure = first_failure(std::string_view(bytes).substr(0, size));
      ASSERT_TRUE(is_reader_text(failure)) << "cut at " << size << ": " << failure;
    }
  }
}

// Damage bytes of whole archives in turn: whatever the archive then says, reading it fails with
// a text or succeeds, and never reads outside the buffer (AddressSanitizer watches). Archives
// that are slow to decode again and again have only every few bytes damaged.
TEST(ZipArchiveTest, SurvivesDamagedBytes) {
  struct Case {
    const char* name;
    // The distance between damaged offsets: a step of 13 touches bytes 0, 13, 26 and so on.
    std::size_t step;
  };
  const Case cases[] = {{"stored.zip", 1},      {"deflate.zip", 1}, {"lzma-sized.zip", 1},
                        {"lzma-marker.zip", 3}, {"bzip2.zip", 11},  {"deflate64.zip", 13}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = fixture(c.name);
    for (std::size_t at = 0; at < bytes.size(); at += c.step) {
      // Clears and then sets all bits of the byte, so length and offset fields get both very small
      // and very large values.
      for (const std::uint8_t value : {0x00, 0xff}) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(value);
        // The text is dropped on purpose, as either outcome is acceptable here; the test fails
        // only if the reading itself crashes or a sanitizer reports it.
        static_cast<void>(first_failure(damaged));
      }
    }
  }
}

}  // namespace
}  // namespace kestrovale::app::skills
