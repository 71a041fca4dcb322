/*
 * Reads the structure of a ZIP archive from a byte buffer and unpacks single entries under a size
 * limit. Opening searches backwards for the end record, lets a ZIP64 record override it, and then
 * parses the whole central directory into entries. Opening an entry checks its local header and
 * finds its data; reading that data runs the matching decoder and then the checksum. Sizes,
 * method, flags and checksum come from the central directory, while the local header only tells
 * where the data starts. Each offset or length taken from the archive is checked against the
 * buffer before it is used.
 */
#include "src/skills/zip_archive.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>

#include "os/utf8.h"
#include "src/skills/zip_codecs.h"

namespace kestrovale::app::skills {

namespace {

using os::Error;

// The detail goes in the slot, and a caller may wrap the result again, as in "open zip archive:
// invalid Zip archive: Could not find EOCD".
constexpr std::string_view kInvalid = "invalid Zip archive: {}";
constexpr std::string_view kUnsupported = "unsupported Zip archive: {}";
constexpr std::string_view kNoEocd = "Could not find EOCD";
constexpr std::string_view kMultiDisk = "Multi-disk ZIP files are not supported";
constexpr std::string_view kBadZip64Record = "Invalid ZIP64 end of central directory record";
constexpr std::string_view kBadDirectoryBounds = "Invalid central directory size or offset";
constexpr std::string_view kBadDirectoryHeader = "Invalid Central Directory header";
constexpr std::string_view kBadLocalHeader = "Invalid local file header";
constexpr std::string_view kDataOutside = "Entry data lies outside the archive";
constexpr std::string_view kPasswordRequired = "Password required to decrypt file";
constexpr std::string_view kMethodNotSupported = "Compression method not supported";
constexpr std::string_view kInvalidChecksum = "Invalid checksum";

constexpr std::uint32_t kEocdSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EocdSignature = 0x06064b50;
constexpr std::uint32_t kDirectorySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// These sizes cover the fixed part of each record; names, extra fields and comments follow it and
// are measured separately.
constexpr std::size_t kEocdSize = 22;
constexpr std::size_t kMaxCommentSize = 0xffff;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EocdSize = 56;
constexpr std::size_t kDirectoryHeaderSize = 46;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

constexpr std::uint16_t kFlagEncrypted = 1 << 0;
constexpr std::uint16_t kFlagLzmaEndMarker = 1 << 1;
constexpr std::uint16_t kFlagUtf8 = 1 << 11;

enum Method : std::uint16_t {
  kStored = 0,
  kDeflate = 8,
  kDeflate64 = 9,
  kBzip2 = 12,
  kLzma = 14,
  kZstd = 93,
  kXz = 95,
};

Error invalid(std::string_view detail) { return Error::invalid(fmt::format(kInvalid, detail)); }
Error unsupported(std::string_view detail) {
  return Error::invalid(fmt::format(kUnsupported, detail));
}

// Little-endian fields of a span that the caller has checked to be long enough.
std::uint16_t u16(std::string_view b, std::size_t at) {
  // The casts to uint8_t matter where char is signed: a byte of 0x80 would otherwise widen to a
  // negative number and set all the higher bits.
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                    static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}
std::uint64_t u64(std::string_view b, std::size_t at) {
  return static_cast<std::uint64_t>(u32(b, at)) | static_cast<std::uint64_t>(u32(b, at + 4)) << 32;
}

// True when [offset, offset + length) lies inside a buffer of `size` bytes, without wrapping.
bool fits(std::uint64_t offset, std::uint64_t length, std::size_t size) {
  // The first test makes size - offset valid for the second. Adding instead could wrap: offset 10
  // with length 2^64 - 5 would sum to 5 and seem to fit.
  return offset <= size && length <= size - offset;
}

// Code page 437 above ASCII, the encoding of names without the UTF-8 flag.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00c7, 0x00fc, 0x00e9, 0x00e2, 0x00e4, 0x00e0, 0x00e5, 0x00e7, 0x00ea, 0x00eb, 0x00e8, 0x00ef,
    0x00ee, 0x00ec, 0x00c4, 0x00c5, 0x00c9, 0x00e6, 0x00c6, 0x00f4, 0x00f6, 0x00f2, 0x00fb, 0x00f9,
    0x00ff, 0x00d6, 0x00dc, 0x00a2, 0x00a3, 0x00a5, 0x20a7, 0x0192, 0x00e1, 0x00ed, 0x00f3, 0x00fa,
    0x00f1, 0x00d1, 0x00aa, 0x00ba, 0x00bf, 0x2310, 0x00ac, 0x00bd, 0x00bc, 0x00a1, 0x00ab, 0x00bb,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255d, 0x255c, 0x255b, 0x2510, 0x2514, 0x2534, 0x252c, 0x251c, 0x2500, 0x253c, 0x255e, 0x255f,
    0x255a, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256c, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256b, 0x256a, 0x2518, 0x250c, 0x2588, 0x2584, 0x258c, 0x2590, 0x2580,
    0x03b1, 0x00df, 0x0393, 0x03c0, 0x03a3, 0x03c3, 0x00b5, 0x03c4, 0x03a6, 0x0398, 0x03a9, 0x03b4,
    0x221e, 0x03c6, 0x03b5, 0x2229, 0x2261, 0x00b1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00f7, 0x2248,
    0x00b0, 0x2219, 0x00b7, 0x221a, 0x207f, 0x00b2, 0x25a0, 0x00a0};

// Turns each byte into one code point and writes it as UTF-8. Byte 0x80 maps to U+00C7 and becomes
// C3 87; byte 0xC4 maps to U+2500 and becomes E2 94 80. Three bytes are enough because the table
// holds nothing above U+FFFF.
std::string decode_cp437(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (const char c : raw) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out.push_back(c);
      continue;
    }
    const char16_t cp = kCp437High[byte - 0x80];
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xc0 | cp >> 6));
    } else {
      out.push_back(static_cast<char>(0xe0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3f)));
    }
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
  return out;
}

// The end-of-central-directory values that locate the central directory.
struct DirectoryEnd {
  std::uint64_t disk = 0;
  std::uint64_t directory_disk = 0;
  std::uint64_t entries_on_disk = 0;
  std::uint64_t entries = 0;
  std::uint64_t directory_size = 0;
  std::uint64_t directory_offset = 0;
  // Where the end records begin: the central directory must end before.
  std::size_t records_start = 0;
};

// The last end-of-central-directory record whose comment fits in the buffer.
std::optional<std::size_t> find_eocd(std::string_view b) {
  if (b.size() < kEocdSize) return std::nullopt;
  const std::size_t last = b.size() - kEocdSize;
  // A comment is at most 65,535 bytes, so a record further from the end than that could not reach
  // it and the search stops there.
  const std::size_t first = last > kMaxCommentSize ? last - kMaxCommentSize : 0;
  // The decrement happens in the test, so the body sees last down to first, and the unsigned
  // counter does not wrap even when first is 0.
  for (std::size_t at = last + 1; at-- > first;) {
    // The signature could also occur by chance, so the comment length must fit as well. In a
    // 100-byte buffer last is 78, and a record at 70 may declare at most 8 comment bytes. Bytes
    // left over after the comment are accepted.
    if (u32(b, at) == kEocdSignature && u16(b, at + 20) <= last - at) return at;
  }
  return std::nullopt;
}

// Replaces the classic record's values with the ZIP64 record's when a locator precedes it.
os::Result<void> read_zip64_end(std::string_view b, std::size_t eocd, DirectoryEnd& end) {
  if (eocd < kZip64LocatorSize) return {};
  const std::size_t locator = eocd - kZip64LocatorSize;
  // No locator is the ordinary case of a classic archive: end keeps its values and the call
  // succeeds.
  if (u32(b, locator) != kZip64LocatorSignature) return {};
  if (u32(b, locator + 16) > 1) return unsupported(kMultiDisk);
  const std::uint64_t record = u64(b, locator + 8);
  // The record must end at or before the locator, which also makes the fixed reads below stay
  // inside the buffer.
  if (!fits(record, kZip64EocdSize, locator) || u32(b, record) != kZip64EocdSignature) {
    return invalid(kBadZip64Record);
  }
  // Once the record is accepted, all its values win, whether or not the classic fields were
  // saturated.
  end.disk = u32(b, record + 16);
  end.directory_disk = u32(b, record + 20);
  end.entries_on_disk = u64(b, record + 24);
  end.entries = u64(b, record + 32);
  end.directory_size = u64(b, record + 40);
  end.directory_offset = u64(b, record + 48);
  // The central directory now has to end before the ZIP64 record, which lies ahead of the classic
  // one.
  end.records_start = static_cast<std::size_t>(record);
  return {};
}

os::Result<DirectoryEnd> read_directory_end(std::string_view b) {
  const std::optional<std::size_t> eocd = find_eocd(b);
  if (!eocd.has_value()) return invalid(kNoEocd);
  DirectoryEnd end;
  end.disk = u16(b, *eocd + 4);
  end.directory_disk = u16(b, *eocd + 6);
  end.entries_on_disk = u16(b, *eocd + 8);
  end.entries = u16(b, *eocd + 10);
  end.directory_size = u32(b, *eocd + 12);
  end.directory_offset = u32(b, *eocd + 16);
  end.records_start = *eocd;
  // Must run before the checks below, since a ZIP64 archive may hold placeholders such as 0xffff
  // in the classic fields.
  if (auto zip64 = read_zip64_end(b, *eocd, end); !zip64.has_value()) return zip64.error();
  if (end.disk != 0 || end.directory_disk != 0 || end.entries_on_disk != end.entries) {
    return unsupported(kMultiDisk);
  }
  // Offsets count from the buffer's first byte; no shift is worked out for data placed in front of
  // the archive.
  if (!fits(end.directory_offset, end.directory_size, end.records_start)) {
    return invalid(kBadDirectoryBounds);
  }
  return end;
}

// Takes the 64-bit values of the ZIP64 extra field for the fields the header saturated.
void apply_zip64_extra(std::string_view extra, ZipEntry& entry) {
  // Here at never passes extra.size(): 4 header bytes are known to be there, and a block is
  // skipped only after its size is checked. The subtraction therefore cannot wrap.
  for (std::size_t at = 0; extra.size() - at >= 4;) {
    const std::uint16_t id = u16(extra, at);
    const std::size_t size = u16(extra, at + 2);
    at += 4;
    // A block that claims more than is left ends the search, and the entry keeps the header's
    // values.
    if (size > extra.size() - at) return;
    if (id != kZip64ExtraId) {
      at += size;
      continue;
    }
    std::string_view field = extra.substr(at, size);
    for (std::uint64_t* value :
         {&entry.uncompressed_size, &entry.compressed_size, &entry.local_header_offset}) {
      // The block holds only the saturated values, in this fixed order. If compressed_size alone
      // is 0xffffffff, the first 8 bytes belong to it, as uncompressed_size is passed over without
      // using any. A value the block is too short for stays 0xffffffff.
      if (*value != 0xffffffff || field.size() < 8) continue;
      *value = u64(field, 0);
      field.remove_prefix(8);
    }
    return;
  }
}

// Parses the central directory header at `at` inside `dir`; advances `at` past it.
os::Result<ZipEntry> read_directory_header(std::string_view dir, std::size_t& at) {
  // The caller keeps at within dir, so the subtraction cannot wrap; a directory that ends too
  // early fails here.
  if (dir.size() - at < kDirectoryHeaderSize || u32(dir, at) != kDirectorySignature) {
    return invalid(kBadDirectoryHeader);
  }
  const std::size_t name_size = u16(dir, at + 28);
  const std::size_t extra_size = u16(dir, at + 30);
  const std::size_t comment_size = u16(dir, at + 32);
  if (dir.size() - at - kDirectoryHeaderSize < name_size + extra_size + comment_size) {
    return invalid(kBadDirectoryHeader);
  }
  ZipEntry entry;
  // The high byte names the system and the low byte the version: 0x0314 gives 3, which means Unix.
  entry.made_by_system = static_cast<std::uint8_t>(u16(dir, at + 4) >> 8);
  entry.flags = u16(dir, at + 8);
  entry.method = u16(dir, at + 10);
  entry.crc32 = u32(dir, at + 16);
  entry.compressed_size = u32(dir, at + 20);
  entry.uncompressed_size = u32(dir, at + 24);
  entry.external_attributes = u32(dir, at + 38);
  entry.local_header_offset = u32(dir, at + 42);
  const std::string_view raw_name = dir.substr(at + kDirectoryHeaderSize, name_size);
  entry.name = (entry.flags & kFlagUtf8) != 0 ? os::utf8_lossy(raw_name) : decode_cp437(raw_name);
  // Has to follow the size and offset reads, because it recognises saturated fields by the values
  // stored in entry.
  apply_zip64_extra(dir.substr(at + kDirectoryHeaderSize + name_size, extra_size), entry);
  // Reached only on success, so a failed header leaves at where it was.
  at += kDirectoryHeaderSize + name_size + extra_size + comment_size;
  return entry;
}

// Must list the same methods as decode, so that open_entry can refuse an entry without
// decompressing it.
bool is_readable_method(std::uint16_t method) {
  switch (method) {
    case kStored:
    case kDeflate:
    case kDeflate64:
    case kBzip2:
    case kLzma:
    case kZstd:
    case kXz:
      return true;
    default:
      return false;
  }
}

os::Result<void> decode(const ZipEntry& entry, std::string_view data, CappedOutput& out) {
  switch (entry.method) {
    case kStored:
      // The result is dropped because out records an overflow itself, and ZipEntryReader::read
      // asks for it afterwards.
      static_cast<void>(out.append(data));
      return {};
    case kDeflate:
      return decode_deflate(data, out);
    case kDeflate64:
      return decode_deflate64(data, out);
    case kBzip2:
      return decode_bzip2(data, out);
    case kLzma:
      return decode_lzma(data, (entry.flags & kFlagLzmaEndMarker) != 0, entry.uncompressed_size,
                         out);
    case kZstd:
      return decode_zstd(data, out);
    case kXz:
      return decode_xz(data, out);
    default:
      return unsupported(kMethodNotSupported);
  }
}

}  // namespace

os::Result<ZipArchive> ZipArchive::open(std::string_view bytes) {
  auto end = read_directory_end(bytes);
  if (!end.has_value()) return end.error();
  // read_directory_end has checked this range against the buffer, so the narrowing casts lose
  // nothing.
  const std::string_view dir = bytes.substr(static_cast<std::size_t>(end->directory_offset),
                                            static_cast<std::size_t>(end->directory_size));
  std::vector<ZipEntry> entries;
  // The count is the archive's word: reserve no more than the directory can hold.
  entries.reserve(static_cast<std::size_t>(
      std::min<std::uint64_t>(end->entries, dir.size() / kDirectoryHeaderSize)));
  std::size_t at = 0;
  // Each header uses at least 46 bytes of dir, so an inflated count soon fails with
  // kBadDirectoryHeader instead of looping on. Bytes after the last counted header are ignored.
  for (std::uint64_t i = 0; i < end->entries; ++i) {
    auto entry = read_directory_header(dir, at);
    if (!entry.has_value()) return entry.error();
    entries.push_back(std::move(*entry));
  }
  return ZipArchive(bytes, std::move(entries));
}

os::Result<ZipEntryReader> ZipArchive::open_entry(std::size_t index) const {
  // The index is not checked here; the caller must keep it below entries().size().
  const ZipEntry& entry = entries_[index];
  if ((entry.flags & kFlagEncrypted) != 0) return unsupported(kPasswordRequired);
  const std::uint64_t header = entry.local_header_offset;
  if (!fits(header, kLocalHeaderSize, bytes_.size()) || u32(bytes_, header) != kLocalSignature) {
    return invalid(kBadLocalHeader);
  }
  // The name and extra lengths are read from the local header because they may differ from the
  // directory's. A header at 100 with an 8-byte name and 20 extra bytes puts the data at 158. The
  // sum cannot wrap, as header lies inside the buffer and at most 131,100 is added.
  const std::uint64_t data =
      header + kLocalHeaderSize + u16(bytes_, header + 26) + u16(bytes_, header + 28);
  if (data > bytes_.size()) return invalid(kBadLocalHeader);
  // Uses the directory's compressed size, so it also works for archives whose local header leaves
  // the size at 0 and gives it after the data.
  if (!fits(data, entry.compressed_size, bytes_.size())) return invalid(kDataOutside);
  if (!is_readable_method(entry.method)) return unsupported(kMethodNotSupported);
  return ZipEntryReader(entry, bytes_.substr(static_cast<std::size_t>(data),
                                             static_cast<std::size_t>(entry.compressed_size)));
}

os::Result<ZipContent> ZipEntryReader::read(std::size_t limit) const {
  CappedOutput out(limit, entry_->uncompressed_size);
  // A decoder's error is returned before the limit is looked at, so it takes precedence.
  if (auto decoded = decode(*entry_, data_, out); !decoded.has_value()) return decoded.error();
  // Going over the limit is not an error here: the flag lets the caller choose the message. It has
  // to be tested before the checksum, which covers the complete content and would not match output
  // that was cut short.
  if (out.over_limit()) return ZipContent{out.take(), true};
  // The view looks into out, so take must wait until the checksum is done.
  const std::string_view bytes = out.view();
  if (crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()) != entry_->crc32) {
    return Error::invalid(std::string(kInvalidChecksum));
  }
  return ZipContent{out.take(), false};
}

}  // namespace kestrovale::app::skills
