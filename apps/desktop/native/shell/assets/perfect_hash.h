// Compress-hash-displace lookup over SipHash-1-3 (128-bit form, keys 0 and the table's key). The
// build step chooses the key and displacements so that every path lands in a slot of its own; the
// lookup is then one hash, one displacement read and one comparison, without allocating.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "shell/assets/asset_table.h"

namespace kestrovale::shell {

struct SipHash128 {
  uint64_t low = 0;
  uint64_t high = 0;
};

SipHash128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view bytes);

struct PhfHashes {
  uint32_t g = 0;
  uint32_t f1 = 0;
  uint32_t f2 = 0;
};

PhfHashes phf_hashes(uint64_t key, std::string_view bytes);

// Slot of a key with hashes `h` under displacement `d`, before reduction modulo the table size.
constexpr uint32_t phf_displace(const PhfHashes& h, const HashDisplacement& d) {
  return d.d2 + h.f1 * d.d1 + h.f2;
}

// The entry whose `path` is exactly `key`, or null.
template <class Entry>
const Entry* phf_find(uint64_t hash_key, std::span<const HashDisplacement> displacements,
                      std::span<const Entry> entries, std::string_view key) {
  if (entries.empty() || displacements.empty()) return nullptr;
  const PhfHashes h = phf_hashes(hash_key, key);
  const HashDisplacement& d = displacements[h.g % displacements.size()];
  const Entry& entry = entries[phf_displace(h, d) % entries.size()];
  return entry.path == key ? &entry : nullptr;
}

}  // namespace kestrovale::shell
