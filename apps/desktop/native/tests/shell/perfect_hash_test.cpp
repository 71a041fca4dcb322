#include "shell/assets/perfect_hash.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <array>
#include <string>

namespace kestrovale::shell {
namespace {

// OpenSSL's SipHash with one compression and three finalisation rounds and a 16-byte output,
// keyed with k0 (little-endian) then k1.
SipHash128 openssl_siphash13_128(uint64_t k0, uint64_t k1, std::string_view bytes) {
  std::array<unsigned char, 16> key{};
  for (int i = 0; i < 8; ++i) {
    key[i] = static_cast<unsigned char>(k0 >> (8 * i));
    key[8 + i] = static_cast<unsigned char>(k1 >> (8 * i));
  }
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  unsigned int c_rounds = 1, d_rounds = 3;
  size_t size = 16;
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
      OSSL_PARAM_construct_end(),
  };
  std::array<unsigned char, 16> out{};
  size_t written = 0;
  EXPECT_EQ(EVP_MAC_init(ctx, key.data(), key.size(), params), 1);
  EXPECT_EQ(EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
            1);
  EXPECT_EQ(EVP_MAC_final(ctx, out.data(), &written, out.size()), 1);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  SipHash128 result;
  for (int i = 7; i >= 0; --i) {
    result.low = (result.low << 8) | out[i];
    result.high = (result.high << 8) | out[8 + i];
  }
  return result;
}

TEST(PerfectHashTest, SipHashMatchesOpenSslForEveryTailLength) {
  const std::string text = "/assets/KaTeX_Main-Regular-Xy12Ab34.woff2";
  for (size_t length = 0; length <= text.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string_view bytes(text.data(), length);
    const SipHash128 ours = siphash13_128(0, 0xf15257b2cc2fba42ULL, bytes);
    const SipHash128 reference = openssl_siphash13_128(0, 0xf15257b2cc2fba42ULL, bytes);
    EXPECT_EQ(ours.low, reference.low);
    EXPECT_EQ(ours.high, reference.high);
  }
}

}  // namespace
}  // namespace kestrovale::shell
