/*
 * Tests the decoders for ZIP compression methods and the capped buffer they all write into.
 * Deflate64 streams are assembled bit by bit with a small writer, because zlib offers no encoder
 * for that format; the other methods are round-tripped through library encoders kept in one table.
 * Damaged input has to give an error or at least wrong bytes, while reaching the output limit is
 * no error: the decoder returns success and the buffer's over-limit flag tells the two outcomes
 * apart.
 */
#include "src/skills/zip_codecs.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "support/expected_support.h"

namespace kestrovale::app::skills {
namespace {

using ::kestrovale::testing::ErrorText;

// Deflate bit streams by hand: fields least significant bit first, Huffman codes most
// significant bit first.
class BitWriter {
 public:
  void bits(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bit(value >> i & 1);
  }
  void code(std::uint32_t value, int length) {
    for (int i = length - 1; i >= 0; --i) bit(value >> i & 1);
  }
  // A block header: last-block flag, then the type.
  void header(bool last, std::uint32_t type) {
    bits(last ? 1 : 0, 1);
    bits(type, 2);
  }
  // A stored block (not the last) holding `data`.
  void stored(std::string_view data) {
    // The header takes three bits, and the length fields must start on a byte boundary, so the
    // rest of the current byte is filled with zeros. When the header happens to end on a boundary,
    // nothing may be flushed, or a stray zero byte would be read as part of the length.
    header(false, 0);
    if (used_ != 0) flush_byte();
    // The length field has 16 bits, so `data` may hold at most 65,535 bytes. It is followed by its
    // complement, both low byte first: 5 is written as 05 00 fa ff.
    const auto size = static_cast<std::uint16_t>(data.size());
    for (const std::uint16_t half : {size, static_cast<std::uint16_t>(~size)}) {
      out_.push_back(static_cast<char>(half & 0xff));
      out_.push_back(static_cast<char>(half >> 8));
    }
    out_.append(data);
  }
  // A symbol of the fixed literal/length code.
  void literal(int symbol) {
    // The fixed code has four ranges with lengths of 8, 9, 7 and 8 bits. Symbol 256, the end of a
    // block, becomes seven zero bits, and 285 becomes 0xc0 + 5 = 0xc5 in eight bits.
    if (symbol < 144) return code(0x30 + symbol, 8);
    if (symbol < 256) return code(0x190 + symbol - 144, 9);
    if (symbol < 280) return code(symbol - 256, 7);
    code(0xc0 + symbol - 280, 8);
  }
  // Pads the last partial byte with zero bits. With nothing written the result is an empty string,
  // which the "empty" case below relies on.
  std::string finish() {
    if (used_ != 0) flush_byte();
    return out_;
  }

 private:
  void bit(std::uint32_t b) {
    // The first bit written lands in bit 0, so a byte fills from its low end whichever of bits()
    // and code() supplies it.
    current_ |= static_cast<std::uint8_t>(b << used_);
    if (++used_ == 8) flush_byte();
  }
  void flush_byte() {
    out_.push_back(static_cast<char>(current_));
    current_ = 0;
    used_ = 0;
  }

  std::string out_;
  std::uint8_t current_ = 0;
  int used_ = 0;
};

std::string random_bytes(std::size_t size, std::uint32_t seed) {
  // The standard fixes the sequence of mt19937, so one seed gives the same bytes on every
  // platform.
  std::mt19937 engine(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(engine() & 0xff);
  return out;
}

// An LZ77 match applied the slow, obvious way.
void copy_match(std::string& out, std::size_t distance, std::size_t length) {
  // The size is read again for every byte, so a match longer than its distance goes on to copy
  // what it has just appended: "ab" with distance 2 and length 5 becomes "abababa". The distance
  // must lie between 1 and the current size.
  for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
}

struct Decoded {
  os::Result<void> result;
  std::string bytes;
  bool over_limit;
};

Decoded run_deflate64(std::string_view in, std::size_t limit = 1 << 24) {
  CappedOutput out(limit, 0);
  os::Result<void> result = decode_deflate64(in, out);
  // The flag is read before take() hands the bytes over, so it describes the buffer as the decoder
  // left it.
  const bool over = out.over_limit();
  return {std::move(result), out.take(), over};
}

TEST(CappedOutputTest, StopsAtTheLimitAndNeverHoldsMore) {
  // The limit must win over the far larger declared size: the capacity check at the end would fail
  // if a gigabyte had been reserved.
  CappedOutput out(100'000, 1'000'000'000);
  std::size_t appended = 0;
  while (out.append(std::string(3'000, 'x'))) appended += 3'000;
  EXPECT_TRUE(out.over_limit());
  EXPECT_EQ(out.size(), appended);
  // 33 pieces of 3,000 bytes fit. The 34th would reach 102,000, so it is refused whole and not cut
  // to fit. The later 1,000 bytes still go in, as they end exactly on the limit, and after them
  // even a one-byte match is refused.
  EXPECT_EQ(appended, 99'000u);
  EXPECT_TRUE(out.append(std::string(1'000, 'y')));
  EXPECT_FALSE(out.append_match(1, 1));
  const std::string bytes = out.take();
  EXPECT_EQ(bytes.size(), 100'000u);
  EXPECT_LE(bytes.capacity(), 100'000u);
}

TEST(CappedOutputTest, GivesBackSpaceALargeDeclaredSizeReserved) {
  // The declared size of 16 MiB is within the limit, so it may be reserved up front, but the
  // string handed out must not keep that memory for five bytes.
  CappedOutput out(1 << 24, 1 << 24);
  ASSERT_TRUE(out.append("small"));
  const std::string bytes = out.take();
  EXPECT_EQ(bytes, "small");
  EXPECT_LT(bytes.capacity(), 1024u);
}

TEST(Deflate64Test, ReadsLength285AndTheFarDistanceCodes) {
  // 65,000 bytes fit one stored block and give the first match enough history. Random content
  // makes a copy from a wrong distance show up as a difference.
  const std::string start = random_bytes(65'000, 1);
  std::string expected = start;
  BitWriter w;
  w.stored(start);
  w.header(true, 1);
  // Length code 285 with 16 extra bits, distance code 30 (base 32769, 14 extra bits).
  w.literal(285);
  w.bits(1'000, 16);
  // Distance codes are Huffman codes of five bits and so go through code(), while their extra bits
  // are plain numbers and go through bits(). The match is 3 + 1,000 bytes long at distance 32,769
  // + 5 = 32,774.
  w.code(30, 5);
  w.bits(5, 14);
  copy_match(expected, 32'774, 1'003);
  // The longest match at the farthest distance, overlapping its own output.
  w.literal(285);
  w.bits(0xffff, 16);
  w.code(31, 5);
  w.bits(0x3fff, 14);
  // The output now holds 66,003 bytes, so distance 49,153 + 16,383 = 65,536 is in reach. The
  // length is 3 + 65,535 = 65,538, two more than the distance, so the last two bytes come from the
  // match itself.
  copy_match(expected, 65'536, 65'538);
  w.literal('!');
  expected.push_back('!');
  w.literal(256);

  const Decoded got = run_deflate64(w.finish());
  EXPECT_OK(got.result);
  EXPECT_FALSE(got.over_limit);
  EXPECT_EQ(got.bytes.size(), expected.size());
  // Comparing inside EXPECT_TRUE keeps a failure from printing two binary strings of more than
  // 130,000 bytes.
  EXPECT_TRUE(got.bytes == expected);
}

TEST(Deflate64Test, RefusesADistanceBeforeTheStartOfItsOutput) {
  BitWriter w;
  w.header(true, 1);
  w.literal('a');
  w.literal(257);  // length 3
  w.code(1, 5);    // distance 2, one byte before the output begins
  w.literal(256);
  EXPECT_THAT(run_deflate64(w.finish()).result, ErrorText("invalid distance too far back"));
}

TEST(Deflate64Test, FailsOnMalformedStreams) {
  struct Case {
    const char* name;
    std::function<void(BitWriter&)> write;
    const char* want;
  };
  const Case cases[] = {
      {"empty", [](BitWriter&) {}, "unexpected end of compressed data"},
      {"reserved block type", [](BitWriter& w) { w.header(true, 3); }, "invalid block type"},
      {"stored lengths disagree",
       [](BitWriter& w) {
         w.header(true, 0);
         // These five bits complete the header's byte. They are padding, so their value must not
         // matter; the error has to come from the two lengths, where the complement of 0x0003
         // would be 0xfffc.
         w.bits(5, 5);
         w.bits(0x0003, 16);
         w.bits(0x0003, 16);
       },
       "invalid stored block lengths"},
      {"stored data cut short",
       [](BitWriter& w) {
         w.header(true, 0);
         w.bits(0, 5);
         // The lengths agree on 16 bytes, but only one follows.
         w.bits(0x0010, 16);
         w.bits(0xffef, 16);
         w.bits('a', 8);
       },
       "unexpected end of compressed data"},
      {"literal/length symbol 286",
       [](BitWriter& w) {
         w.header(true, 1);
         // The fixed code does assign bits to 286, yet no length belongs to it, so it can be read
         // but not used.
         w.literal(286);
       },
       "invalid literal/length code"},
      {"no end of block",
       [](BitWriter& w) {
         w.header(true, 1);
         w.literal('a');
       },
       "unexpected end of compressed data"},
      {"more than 286 literal/length codes",
       [](BitWriter& w) {
         w.header(true, 2);
         // The field counts from 257, so 30 announces 287 codes, one above the maximum.
         w.bits(30, 5);
         w.bits(0, 5);
         w.bits(0, 4);
       },
       "too many length or distance symbols"},
      {"incomplete code length code",
       [](BitWriter& w) {
         w.header(true, 2);
         w.bits(0, 5);
         w.bits(0, 5);
         w.bits(0, 4);
         // A count field of 0 means four code lengths. Only the first is nonzero, and a single
         // one-bit code leaves half of the code space unassigned.
         for (int i = 0; i < 4; ++i) w.bits(i == 0 ? 1 : 0, 3);
       },
       "invalid code lengths set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    c.write(w);
    EXPECT_THAT(run_deflate64(w.finish()).result, ErrorText(c.want));
  }
}

TEST(Deflate64Test, StopsWithoutErrorAtTheOutputLimit) {
  BitWriter w;
  w.header(true, 1);
  w.literal('z');
  w.literal(285);
  // One literal and a match of 65,538 bytes would give 65,539 bytes, well past the limit of
  // 50,000. The match alone crosses it, so the decoder has to stop within a single copy.
  w.bits(0xffff, 16);
  w.code(0, 5);  // distance 1
  w.literal(256);
  const Decoded got = run_deflate64(w.finish(), 50'000);
  EXPECT_OK(got.result);
  EXPECT_TRUE(got.over_limit);
  EXPECT_LE(got.bytes.size(), 50'000u);
}

// Encoders for the library-backed methods, in the forms ZIP entries hold them.
std::string deflate_raw(std::string_view data) {
  z_stream zs{};
  // Negative window bits select raw deflate without the zlib header and checksum, which is how a
  // ZIP entry holds it.
  deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  // deflateBound() sized the buffer for the worst case, so one call with Z_FINISH must reach the
  // end of the stream.
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string bzip2(std::string_view data) {
  // One percent plus 600 bytes is the room libbzip2 asks for so that compression cannot run out of
  // space. `size` goes in as the capacity and comes back as the length used.
  std::string out(data.size() + data.size() / 100 + 600, '\0');
  auto size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                               static_cast<unsigned>(data.size()), 9, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2 failed");
  }
  out.resize(size);
  return out;
}

// ZIP's LZMA form: version bytes, the properties' size, the properties, then raw LZMA with or
// without the end marker.
std::string lzma_zip(std::string_view data, bool end_marker) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 1);
  // Without the flag the encoder writes no end marker, and the decoder then has to be told the
  // uncompressed size.
  options.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  // Four header bytes, the last two giving the properties' size of 5, then five bytes of room that
  // lzma_properties_encode() fills in from offset 4.
  std::string out = {'\x10', '\x02', '\x05', '\x00', 0, 0, 0, 0, 0};
  if (lzma_properties_encode(&filters[0], reinterpret_cast<std::uint8_t*>(out.data() + 4)) !=
      LZMA_OK) {
    throw std::runtime_error("lzma_properties_encode failed");
  }
  std::string body(data.size() + data.size() / 2 + 1024, '\0');
  std::size_t size = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                             data.size(), reinterpret_cast<std::uint8_t*>(body.data()), &size,
                             body.size()) != LZMA_OK) {
    throw std::runtime_error("lzma_raw_buffer_encode failed");
  }
  return out + body.substr(0, size);
}

std::string xz(std::string_view data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t size = 0;
  lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr,
                          reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                          reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size());
  out.resize(size);
  return out;
}

std::string zstd(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  out.resize(ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3));
  return out;
}

// One row of the round-trip tests. The number passed to `decode` is the uncompressed size; only
// LZMA without an end marker uses it, and the other rows ignore it to share one signature.
struct Codec {
  const char* name;
  std::function<std::string(std::string_view)> encode;
  std::function<os::Result<void>(std::string_view, std::uint64_t, CappedOutput&)> decode;
};

const std::vector<Codec>& codecs() {
  static const std::vector<Codec> all = {
      {"deflate", deflate_raw,
       [](std::string_view in, std::uint64_t, CappedOutput& out) {
         return decode_deflate(in, out);
       }},
      {"bzip2", bzip2,
       [](std::string_view in, std::uint64_t, CappedOutput& out) { return decode_bzip2(in, out); }},
      {"lzma with end marker", [](std::string_view d) { return lzma_zip(d, true); },
       [](std::string_view in, std::uint64_t, CappedOutput& out) {
         // No real size is given here, so the marker has to end the data.
         return decode_lzma(in, true, UINT64_MAX, out);
       }},
      {"lzma to its size", [](std::string_view d) { return lzma_zip(d, false); },
       [](std::string_view in, std::uint64_t size, CappedOutput& out) {
         return decode_lzma(in, false, size, out);
       }},
      {"xz", xz,
       [](std::string_view in, std::uint64_t, CappedOutput& out) { return decode_xz(in, out); }},
      {"zstd", zstd,
       [](std::string_view in, std::uint64_t, CappedOutput& out) { return decode_zstd(in, out); }},
  };
  return all;
}

// Text that compresses well but not trivially: numbered lines.
std::string sample_text(std::size_t lines) {
  std::string out;
  for (std::size_t i = 0; i < lines; ++i) out += "line " + std::to_string(i * 7919 % 10007) + "\n";
  return out;
}

TEST(ZipCodecsTest, EachCodecDecodesItsEncoderAndStopsAtTheLimit) {
  const std::string data = sample_text(10'000);
  for (const Codec& codec : codecs()) {
    SCOPED_TRACE(codec.name);
    const std::string encoded = codec.encode(data);

    // The limit equals the size of the data: filling the buffer exactly must not count as going
    // over.
    CappedOutput whole(data.size(), data.size());
    EXPECT_OK(codec.decode(encoded, data.size(), whole));
    EXPECT_FALSE(whole.over_limit());
    EXPECT_TRUE(whole.take() == data);

    // The declared size is far above the limit here, so both the decoded bytes and the reserved
    // memory have to stay within 1,000.
    CappedOutput capped(1'000, data.size());
    EXPECT_OK(codec.decode(encoded, data.size(), capped));
    EXPECT_TRUE(capped.over_limit());
    EXPECT_LE(capped.take().capacity(), 1'000u);
  }
}

TEST(ZipCodecsTest, EachCodecFailsOnCutAndDamagedData) {
  const std::string data = sample_text(2'000);
  for (const Codec& codec : codecs()) {
    SCOPED_TRACE(codec.name);
    const std::string encoded = codec.encode(data);
    // An empty input, half of the stream, and everything but its last byte.
    for (const std::size_t size : {std::size_t{0}, encoded.size() / 2, encoded.size() - 1}) {
      SCOPED_TRACE(size);
      CappedOutput out(1 << 20, 0);
      const os::Result<void> result = codec.decode(encoded.substr(0, size), data.size(), out);
      // A cut that leaves the stream's end intact would decode short, which the CRC-32 catches.
      if (result.has_value()) {
        EXPECT_NE(out.size(), data.size());
      }
    }
    std::string damaged = encoded;
    // XOR with a nonzero value changes each of the 16 bytes for certain. Raw deflate carries no
    // checksum, so a damaged stream may still decode; then the bytes must differ from the
    // original.
    for (std::size_t i = damaged.size() / 3; i < damaged.size() / 3 + 16; ++i) damaged[i] ^= 0x5a;
    CappedOutput out(1 << 20, 0);
    const os::Result<void> result = codec.decode(damaged, data.size(), out);
    if (result.has_value()) {
      EXPECT_FALSE(out.view() == data);
    }
  }
}

TEST(ZipCodecsTest, TextsOfCommonFailures) {
  CappedOutput out(1 << 20, 0);
  EXPECT_THAT(decode_deflate("", out), ErrorText("unexpected end of compressed data"));
  // The low three bits are all set: last block, type 3, which is reserved.
  EXPECT_THAT(decode_deflate("\xff\xff", out), ErrorText("invalid block type"));
  // The stream header is valid, so the failure comes from the block that should follow it.
  EXPECT_THAT(decode_bzip2("BZh9xxxxxxxx", out), ErrorText("bzip2 data integrity error"));
  // Three bytes are too few even for the four that precede the properties.
  EXPECT_THAT(decode_lzma("\x10\x02\x05", false, 10, out), ErrorText("invalid LZMA header"));
  EXPECT_THAT(decode_xz("not xz at all", out), ErrorText("file format not recognized"));
  EXPECT_THAT(decode_zstd(deflate_raw("x"), out), ErrorText("Unknown frame descriptor"));
}

}  // namespace
}  // namespace kestrovale::app::skills
