// A small ZIP writer for the reader's tests: archives with exactly the headers, methods, flags
// and attributes a test needs, including ones no archiver would write.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrovale::testing {

struct ZipWriterEntry {
  std::string name = {};
  // The bytes written after the local header, as they are.
  std::string payload = {};
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint8_t made_by_system = 3;
  std::uint32_t external_attributes = 0;
};

struct ZipWriterOptions {
  // Local headers, central directory and end records in their ZIP64 forms.
  bool zip64 = false;
  std::string comment = {};
  // The number of this disk in the end record; anything but 0 makes a multi-disk archive.
  std::uint16_t disk_number = 0;
};

std::uint32_t crc32_of(std::string_view bytes);

// Entries whose payload holds `data` with the method's encoding, CRC-32 and size filled in.
ZipWriterEntry stored_entry(std::string name, std::string_view data);
ZipWriterEntry deflated_entry(std::string name, std::string_view data);
ZipWriterEntry zstd_entry(std::string name, std::string_view data);
ZipWriterEntry xz_entry(std::string name, std::string_view data);
// `count` zero bytes, deflated without ever holding them all: a small payload that inflates far.
ZipWriterEntry deflated_zeros_entry(std::string name, std::uint64_t count);

std::string write_zip(const std::vector<ZipWriterEntry>& entries,
                      const ZipWriterOptions& options = {});

// Little-endian patches of a written archive.
void put16(std::string& bytes, std::size_t at, std::uint16_t value);
void put32(std::string& bytes, std::size_t at, std::uint32_t value);
void put64(std::string& bytes, std::size_t at, std::uint64_t value);
std::uint32_t get32(std::string_view bytes, std::size_t at);

}  // namespace kestrovale::testing
