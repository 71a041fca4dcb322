// A ZIP reader for archives held in memory: the skills library's scripts archives. It reads the
// central directory (ZIP64 and archive comments included), decodes entry names, and decompresses
// entries stored, or compressed with Deflate, Deflate64, BZIP2, LZMA, XZ or Zstandard, checking
// their CRC-32. Encrypted entries and multi-disk archives are refused. Every offset and length
// taken from the archive is checked against the buffer, so a damaged or hostile archive fails
// with a reader text instead of reading outside it.
//
// Reader texts have the forms "invalid Zip archive: " + detail and "unsupported Zip archive: " +
// detail; a failure while decompressing carries the decoder's own text, and a CRC-32 mismatch
// reads "Invalid checksum". All failures are of kind Invalid. Nothing here blocks on anything
// but the CPU or keeps state between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/result.h"

namespace kestrovale::app::skills {

// One entry as the central directory records it.
struct ZipEntry {
  // As UTF-8: taken as UTF-8 when flag bit 11 is set (ill-formed bytes become U+FFFD), else
  // decoded from code page 437.
  std::string name;
  // The high byte of "version made by": 0 MS-DOS, 3 Unix, ...
  std::uint8_t made_by_system = 0;
  std::uint32_t external_attributes = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

// What one entry decompressed to.
struct ZipContent {
  std::string bytes;
  // The entry decodes to more than the limit given to read(); `bytes` then holds only a part and
  // its checksum was not checked.
  bool over_limit = false;
};

// An entry whose data has been located and whose method can be read.
class ZipEntryReader {
 public:
  // Decompresses the whole entry, holding at most `limit` bytes at any time, then checks its
  // CRC-32 against the central directory's.
  os::Result<ZipContent> read(std::size_t limit) const;

 private:
  friend class ZipArchive;
  ZipEntryReader(const ZipEntry& entry, std::string_view data) : entry_(&entry), data_(data) {}

  const ZipEntry* entry_;
  std::string_view data_;
};

class ZipArchive {
 public:
  // Reads the archive's central directory. `bytes` must outlive the archive and every reader it
  // opens.
  static os::Result<ZipArchive> open(std::string_view bytes);

  // In central-directory order.
  const std::vector<ZipEntry>& entries() const { return entries_; }

  // Readies entry `index` (< entries().size()) for reading: refuses an encrypted entry, checks
  // its local header and where its data lies, and refuses a method it cannot read.
  os::Result<ZipEntryReader> open_entry(std::size_t index) const;

 private:
  ZipArchive(std::string_view bytes, std::vector<ZipEntry> entries)
      : bytes_(bytes), entries_(std::move(entries)) {}

  std::string_view bytes_;
  std::vector<ZipEntry> entries_;
};

}  // namespace kestrovale::app::skills
