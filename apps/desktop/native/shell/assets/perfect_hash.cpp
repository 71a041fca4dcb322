#include "shell/assets/perfect_hash.h"

#include <bit>
#include <cstring>

namespace kestrovale::shell {
namespace {

struct SipState {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  // One compression round per word: the "1" of SipHash-1-3.
  void absorb(uint64_t word) {
    v3 ^= word;
    round();
    v0 ^= word;
  }

  uint64_t finish_half() {
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

uint64_t load_le64(const char* p) {
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i) word = (word << 8) | static_cast<unsigned char>(p[i]);
  return word;
}

}  // namespace

SipHash128 siphash13_128(uint64_t k0, uint64_t k1, std::string_view bytes) {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  s.v1 ^= 0xee;
  const size_t full = bytes.size() / 8 * 8;
  for (size_t i = 0; i < full; i += 8) s.absorb(load_le64(bytes.data() + i));
  char tail[8] = {};
  if (bytes.size() > full) std::memcpy(tail, bytes.data() + full, bytes.size() - full);
  s.absorb(load_le64(tail) | (static_cast<uint64_t>(bytes.size()) << 56));
  s.v2 ^= 0xee;
  SipHash128 out;
  out.low = s.finish_half();
  s.v1 ^= 0xdd;
  out.high = s.finish_half();
  return out;
}

PhfHashes phf_hashes(uint64_t key, std::string_view bytes) {
  const SipHash128 h = siphash13_128(0, key, bytes);
  return {static_cast<uint32_t>(h.low >> 32), static_cast<uint32_t>(h.low),
          static_cast<uint32_t>(h.high)};
}

}  // namespace kestrovale::shell
