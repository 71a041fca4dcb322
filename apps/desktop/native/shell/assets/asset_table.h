// The shape of the embedded user-interface table: what the build step writes into the program and
// what the runtime reads. Every field is a view into constant data; a table is cheap to copy.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kestrovale::shell {

// One displacement pair of the compress-hash-displace perfect hash.
struct HashDisplacement {
  uint32_t d1 = 0;
  uint32_t d2 = 0;
};

// One file: its URL path ("/index.html", "/assets/…") and where its Brotli stream lies in the blob.
struct AssetEntry {
  std::string_view path;
  uint64_t offset = 0;
  uint64_t size = 0;
};

enum class CspHashKind { Script, Style };

// A content-security-policy source such as "'sha256-…'".
struct CspHash {
  CspHashKind kind = CspHashKind::Script;
  std::string_view value;
};

// The hashes of one page's own inline scripts and styles.
struct PageHashes {
  std::string_view path;
  std::span<const CspHash> hashes;
};

struct AssetTable {
  // Perfect-hash key shared by both maps.
  uint64_t key = 0;
  std::span<const HashDisplacement> displacements;
  // In slot order.
  std::span<const AssetEntry> entries;
  const unsigned char* blob = nullptr;
  // One hash per embedded script, in build order.
  std::span<const CspHash> script_hashes;
  std::span<const HashDisplacement> page_displacements;
  // In slot order.
  std::span<const PageHashes> pages;
};

}  // namespace kestrovale::shell
