/*
 * Builds ZIP archives in memory for tests. The entry functions compress their data with zlib, zstd
 * or liblzma and record the CRC-32 and size of the original bytes; write_zip() then appends the
 * local headers with their payloads, the central directory and the end records to one string,
 * remembering where each local header began. Entry fields are written as given and not checked
 * against the payload, so a test can change them before writing, or patch the finished bytes with
 * the put functions.
 */
#include "app/skills/zip_writer.h"

#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <stdexcept>

namespace kestrovale::testing {

namespace {

// An all-ones field tells a reader that the real value is in the ZIP64 data.
constexpr std::uint32_t kSaturated32 = 0xffffffff;
constexpr std::uint16_t kSaturated16 = 0xffff;

void add16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>(value >> 8));
}
// The low half goes first, so 0x04034b50 comes out as 50 4b 03 04, the familiar "PK" signature.
void add32(std::string& out, std::uint32_t value) {
  add16(out, static_cast<std::uint16_t>(value & 0xffff));
  add16(out, static_cast<std::uint16_t>(value >> 16));
}
void add64(std::string& out, std::uint64_t value) {
  add32(out, static_cast<std::uint32_t>(value & 0xffffffff));
  add32(out, static_cast<std::uint32_t>(value >> 32));
}

// With `zip64` the field is saturated even when the value would fit, which forces a reader to take
// it from the ZIP64 data however small the archive is.
std::uint32_t low32(std::uint64_t value, bool zip64) {
  return zip64 ? kSaturated32 : static_cast<std::uint32_t>(value);
}

// The ZIP64 extra field with the values in the order the format fixes.
std::string zip64_extra(const std::vector<std::uint64_t>& values) {
  std::string extra;
  add16(extra, 0x0001);
  // The length covers the values alone, not these four bytes: 16 for the two in a local header, 24
  // for the three in a directory record.
  add16(extra, static_cast<std::uint16_t>(values.size() * 8));
  for (const std::uint64_t value : values) add64(extra, value);
  return extra;
}

// `data` is the original content and `payload` its encoded form. Checksum and size come from
// `data`, since ZIP records both for the uncompressed bytes.
ZipWriterEntry entry_of(std::string name, std::string_view data, std::string payload,
                        std::uint16_t method) {
  ZipWriterEntry entry;
  entry.name = std::move(name);
  entry.payload = std::move(payload);
  entry.method = method;
  entry.crc32 = crc32_of(data);
  entry.uncompressed_size = data.size();
  return entry;
}

// Runs a raw-deflate stream over what `feed` hands it, chunk by chunk, until it hands nothing.
template <class Feed>
std::string deflate_stream(Feed feed, int strategy) {
  z_stream zs{};
  if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, strategy) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out;
  std::string chunk(1 << 16, '\0');
  for (;;) {
    // The view must stay valid until the next call of `feed`, because zlib reads from it directly.
    const std::string_view in = feed();
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    // An empty view is the end signal, so `feed` must not return one before its data is used up.
    const int flush = in.empty() ? Z_FINISH : Z_NO_FLUSH;
    int ret = Z_OK;
    // A full chunk may mean that more output is waiting, so deflate() is called again until it
    // leaves room. When finishing, the loop also runs until Z_STREAM_END, or the tail of the
    // stream would be lost. A repeat with nothing left to do makes no output and ends the loop.
    do {
      zs.next_out = reinterpret_cast<Bytef*>(chunk.data());
      zs.avail_out = static_cast<uInt>(chunk.size());
      ret = deflate(&zs, flush);
      out.append(chunk.data(), chunk.size() - zs.avail_out);
    } while (zs.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&zs);
  return out;
}

}  // namespace

std::uint32_t crc32_of(std::string_view bytes) {
  // crc32_z() takes a size_t length, unlike crc32(), whose length is only an unsigned int.
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

ZipWriterEntry stored_entry(std::string name, std::string_view data) {
  return entry_of(std::move(name), data, std::string(data), 0);
}

ZipWriterEntry deflated_entry(std::string name, std::string_view data) {
  // The first call hands over all the data and the second an empty view, which finishes the
  // stream. With empty `data` the first call already finishes it.
  bool fed = false;
  std::string payload = deflate_stream(
      [&]() -> std::string_view {
        if (fed) return {};
        fed = true;
        return data;
      },
      Z_DEFAULT_STRATEGY);
  return entry_of(std::move(name), data, std::move(payload), 8);
}

ZipWriterEntry zstd_entry(std::string name, std::string_view data) {
  std::string payload(ZSTD_compressBound(data.size()), '\0');
  const std::size_t size =
      ZSTD_compress(payload.data(), payload.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(size)) throw std::runtime_error("ZSTD_compress failed");
  payload.resize(size);
  return entry_of(std::move(name), data, std::move(payload), 93);
}

ZipWriterEntry xz_entry(std::string name, std::string_view data) {
  // The payload is a complete xz stream with its own headers and CRC-64 check.
  std::string payload(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t size = 0;
  if (lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                              reinterpret_cast<std::uint8_t*>(payload.data()), &size,
                              payload.size()) != LZMA_OK) {
    throw std::runtime_error("lzma_easy_buffer_encode failed");
  }
  payload.resize(size);
  return entry_of(std::move(name), data, std::move(payload), 95);
}

ZipWriterEntry deflated_zeros_entry(std::string name, std::uint64_t count) {
  // The same 1 MiB block is fed again and again. A count of 2.5 MiB gives views of 1, 1 and 0.5
  // MiB, then an empty one that ends the stream.
  const std::string zeros(1 << 20, '\0');
  std::uint64_t left = count;
  uLong crc = crc32_z(0, nullptr, 0);
  std::string payload = deflate_stream(
      [&]() -> std::string_view {
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        left -= size;
        // The checksum grows with each piece, because the whole content never exists in memory for
        // entry_of() to read. It is complete only once deflate_stream() has returned.
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(zeros.data()), size);
        return std::string_view(zeros).substr(0, size);
      },
      Z_RLE);
  ZipWriterEntry entry;
  entry.name = std::move(name);
  entry.payload = std::move(payload);
  entry.method = 8;
  entry.crc32 = static_cast<std::uint32_t>(crc);
  entry.uncompressed_size = count;
  return entry;
}

std::string write_zip(const std::vector<ZipWriterEntry>& entries, const ZipWriterOptions& options) {
  const bool zip64 = options.zip64;
  // Version 4.5 of the format is needed for ZIP64 and 2.0 for plain deflate. The method does not
  // change it.
  const std::uint16_t needed = zip64 ? 45 : 20;
  std::string out;
  std::vector<std::uint64_t> offsets;
  for (const ZipWriterEntry& e : entries) {
    // Taken before the signature is written, as the central directory must point at the first byte
    // of the local header.
    offsets.push_back(out.size());
    const std::string extra =
        zip64 ? zip64_extra({e.uncompressed_size, e.payload.size()}) : std::string();
    add32(out, 0x04034b50);
    add16(out, needed);
    add16(out, e.flags);
    add16(out, e.method);
    add16(out, 0);       // time
    add16(out, 0x0021);  // date: 1980-01-01
    add32(out, e.crc32);
    // The compressed size comes first here, but the ZIP64 extra field above starts with the
    // uncompressed size.
    add32(out, low32(e.payload.size(), zip64));
    add32(out, low32(e.uncompressed_size, zip64));
    add16(out, static_cast<std::uint16_t>(e.name.size()));
    add16(out, static_cast<std::uint16_t>(extra.size()));
    out += e.name;
    out += extra;
    out += e.payload;
  }
  const std::uint64_t directory_offset = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ZipWriterEntry& e = entries[i];
    const std::string extra =
        zip64 ? zip64_extra({e.uncompressed_size, e.payload.size(), offsets[i]}) : std::string();
    add32(out, 0x02014b50);
    // The high byte names the system that made the entry and the low byte is version 6.3 of the
    // format. The system decides how the external attributes are read: for 3, Unix, the file mode
    // is in their upper 16 bits.
    add16(out, static_cast<std::uint16_t>(e.made_by_system << 8 | 63));
    add16(out, needed);
    add16(out, e.flags);
    add16(out, e.method);
    add16(out, 0);
    add16(out, 0x0021);
    add32(out, e.crc32);
    add32(out, low32(e.payload.size(), zip64));
    add32(out, low32(e.uncompressed_size, zip64));
    add16(out, static_cast<std::uint16_t>(e.name.size()));
    add16(out, static_cast<std::uint16_t>(extra.size()));
    add16(out, 0);  // comment
    add16(out, 0);  // disk
    add16(out, 0);  // internal attributes
    add32(out, e.external_attributes);
    add32(out, low32(offsets[i], zip64));
    out += e.name;
    out += extra;
  }
  // Measured before any end record is appended, so it covers the directory records only. Without
  // entries it is 0.
  const std::uint64_t directory_size = out.size() - directory_offset;
  const std::uint16_t disk = options.disk_number;
  if (zip64) {
    const std::uint64_t record = out.size();
    add32(out, 0x06064b50);
    // The size of the rest of this record, without the signature and this field: 2 + 2 + 4 + 4 + 4
    // × 8 = 44.
    add64(out, 44);
    add16(out, 3 << 8 | 63);
    add16(out, needed);
    add32(out, disk);
    add32(out, disk);
    add64(out, entries.size());
    add64(out, entries.size());
    add64(out, directory_size);
    add64(out, directory_offset);
    add32(out, 0x07064b50);
    add32(out, disk);
    // The locator leads a reader from the end of the file back to the ZIP64 record, whose position
    // was saved before its signature was written.
    add64(out, record);
    add32(out, disk + 1U);
  }
  const auto count = static_cast<std::uint16_t>(entries.size());
  add32(out, 0x06054b50);
  add16(out, zip64 ? kSaturated16 : disk);
  add16(out, zip64 ? kSaturated16 : disk);
  add16(out, zip64 ? kSaturated16 : count);
  add16(out, zip64 ? kSaturated16 : count);
  add32(out, low32(directory_size, zip64));
  add32(out, low32(directory_offset, zip64));
  // The comment is the last thing in the archive. Its length lets a reader that searches backwards
  // for the end record confirm that it found the right place.
  add16(out, static_cast<std::uint16_t>(options.comment.size()));
  out += options.comment;
  return out;
}

// Overwrites bytes in place and never grows the string, so `at` and the byte after it must already
// exist.
void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>(value >> 8);
}
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  put16(bytes, at, static_cast<std::uint16_t>(value & 0xffff));
  put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}
void put64(std::string& bytes, std::size_t at, std::uint64_t value) {
  put32(bytes, at, static_cast<std::uint32_t>(value & 0xffffffff));
  put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}
std::uint32_t get32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Goes from the highest byte down. The cast to an unsigned byte keeps values from 0x80 up from
  // being sign-extended into the bits above.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

}  // namespace kestrovale::testing
