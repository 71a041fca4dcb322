// Deflate64 ("enhanced deflate"), which no Debian library reads. The decoder follows the Deflate
// format (stored, fixed and dynamic Huffman blocks) with Deflate64's three differences: a
// 64 KiB window, length code 285 meaning 3 plus 16 extra bits, and distance codes 30 and 31.
// Codes are decoded bit by bit against the canonical code's counts, which is slower than
// zlib's tables but short and easy to check; skill scripts are small.
#include <array>
#include <cstdint>

#include "src/skills/zip_codecs.h"

namespace kestrovale::app::skills {

namespace {

using os::Error;

constexpr std::string_view kEndsEarly = "unexpected end of compressed data";
constexpr std::string_view kBadBlockType = "invalid block type";
constexpr std::string_view kBadStoredLengths = "invalid stored block lengths";
constexpr std::string_view kTooManySymbols = "too many length or distance symbols";
constexpr std::string_view kBadCodeLengths = "invalid code lengths set";
constexpr std::string_view kBadRepeat = "invalid bit length repeat";
constexpr std::string_view kNoEndOfBlock = "invalid code -- missing end-of-block";
constexpr std::string_view kBadLiteralLengths = "invalid literal/lengths set";
constexpr std::string_view kBadDistances = "invalid distances set";
constexpr std::string_view kBadLiteralCode = "invalid literal/length code";
constexpr std::string_view kBadDistanceCode = "invalid distance code";
constexpr std::string_view kDistanceTooFar = "invalid distance too far back";

constexpr int kMaxBits = 15;
constexpr int kMaxLiteralCodes = 286;
constexpr int kFixedLiteralCodes = 288;
constexpr int kMaxDistanceCodes = 32;
constexpr int kCodeLengthCodes = 19;
constexpr int kEndOfBlock = 256;

constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                       15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<std::uint16_t, kMaxDistanceCodes> kDistanceBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, kMaxDistanceCodes> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, kCodeLengthCodes> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code: how many codes each length has, and the symbols in code order.
struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::array<std::uint16_t, kFixedLiteralCodes> symbol{};
};

enum class CodeSet { Complete, Incomplete, Oversubscribed };

CodeSet build_huffman(Huffman& h, const std::uint8_t* lengths, int n) {
  h.count.fill(0);
  for (int i = 0; i < n; ++i) ++h.count[lengths[i]];
  if (h.count[0] == n) return CodeSet::Incomplete;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - h.count[len];
    if (left < 0) return CodeSet::Oversubscribed;
  }
  std::array<std::uint16_t, kMaxBits + 1> offsets{};
  for (int len = 1; len < kMaxBits; ++len) offsets[len + 1] = offsets[len] + h.count[len];
  for (int i = 0; i < n; ++i) {
    if (lengths[i] != 0) h.symbol[offsets[lengths[i]]++] = static_cast<std::uint16_t>(i);
  }
  return left == 0 ? CodeSet::Complete : CodeSet::Incomplete;
}

// A literal/length or distance code may be incomplete only when it is a single code of one bit.
bool usable_code(CodeSet set, const Huffman& h, int n) {
  if (set == CodeSet::Complete) return true;
  return set == CodeSet::Incomplete && h.count[0] + h.count[1] == n;
}

class Inflater {
 public:
  Inflater(std::string_view in, CappedOutput& out) : in_(in), out_(out) {}

  os::Result<void> run() {
    for (;;) {
      std::uint32_t last = 0;
      std::uint32_t type = 0;
      if (!take(1, last) || !take(2, type)) return Error::invalid(std::string(kEndsEarly));
      if (auto done = block(type); !done.has_value()) return done;
      if (out_.over_limit() || last == 1) return {};
    }
  }

 private:
  os::Result<void> block(std::uint32_t type) {
    switch (type) {
      case 0:
        return stored_block();
      case 1:
        return fixed_block();
      case 2:
        return dynamic_block();
      default:
        return Error::invalid(std::string(kBadBlockType));
    }
  }

  // Takes `count` (at most 16) bits, least significant first; false past the end of the input.
  bool take(int count, std::uint32_t& value) {
    while (held_ < count) {
      if (next_ == in_.size()) return false;
      bits_ |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in_[next_++])) << held_;
      held_ += 8;
    }
    value = bits_ & ((1U << count) - 1);
    bits_ >>= count;
    held_ -= count;
    return true;
  }

  // The next symbol of `h`; -1 past the end of the input, -2 on a code that `h` lacks.
  int decode(const Huffman& h) {
    int code = 0;
    int first = 0;
    int index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      std::uint32_t bit = 0;
      if (!take(1, bit)) return -1;
      code |= static_cast<int>(bit);
      const int count = h.count[len];
      if (code - first < count) return h.symbol[index + code - first];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -2;
  }

  os::Result<void> stored_block() {
    bits_ = 0;
    held_ = 0;
    if (in_.size() - next_ < 4) return Error::invalid(std::string(kEndsEarly));
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(in_[next_ + i]); };
    const unsigned length = byte(0) | byte(1) << 8;
    const unsigned complement = byte(2) | byte(3) << 8;
    next_ += 4;
    if (length != (~complement & 0xffff)) return Error::invalid(std::string(kBadStoredLengths));
    if (in_.size() - next_ < length) return Error::invalid(std::string(kEndsEarly));
    const std::string_view data = in_.substr(next_, length);
    next_ += length;
    // Over the limit, run() stops after this block.
    static_cast<void>(out_.append(data));
    return {};
  }

  os::Result<void> fixed_block() {
    std::array<std::uint8_t, kFixedLiteralCodes + kMaxDistanceCodes> lengths{};
    for (int i = 0; i < kFixedLiteralCodes; ++i) {
      lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    }
    for (int i = 0; i < kMaxDistanceCodes; ++i) lengths[kFixedLiteralCodes + i] = 5;
    Huffman literals;
    Huffman distances;
    build_huffman(literals, lengths.data(), kFixedLiteralCodes);
    build_huffman(distances, lengths.data() + kFixedLiteralCodes, kMaxDistanceCodes);
    return codes(literals, distances);
  }

  os::Result<void> dynamic_block() {
    std::uint32_t nlen = 0;
    std::uint32_t ndist = 0;
    std::uint32_t ncode = 0;
    if (!take(5, nlen) || !take(5, ndist) || !take(4, ncode)) {
      return Error::invalid(std::string(kEndsEarly));
    }
    nlen += 257;
    ndist += 1;
    ncode += 4;
    if (nlen > kMaxLiteralCodes) return Error::invalid(std::string(kTooManySymbols));

    std::array<std::uint8_t, kCodeLengthCodes> code_lengths{};
    for (std::uint32_t i = 0; i < ncode; ++i) {
      std::uint32_t len = 0;
      if (!take(3, len)) return Error::invalid(std::string(kEndsEarly));
      code_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(len);
    }
    Huffman lencode;
    if (build_huffman(lencode, code_lengths.data(), kCodeLengthCodes) != CodeSet::Complete) {
      return Error::invalid(std::string(kBadCodeLengths));
    }
    std::array<std::uint8_t, kMaxLiteralCodes + kMaxDistanceCodes> lengths{};
    if (auto read = read_lengths(lencode, lengths.data(), nlen + ndist); !read.has_value()) {
      return read;
    }
    if (lengths[kEndOfBlock] == 0) return Error::invalid(std::string(kNoEndOfBlock));

    Huffman literals;
    Huffman distances;
    const int n = static_cast<int>(nlen);
    if (!usable_code(build_huffman(literals, lengths.data(), n), literals, n)) {
      return Error::invalid(std::string(kBadLiteralLengths));
    }
    const int d = static_cast<int>(ndist);
    if (!usable_code(build_huffman(distances, lengths.data() + n, d), distances, d)) {
      return Error::invalid(std::string(kBadDistances));
    }
    return codes(literals, distances);
  }

  // Reads `total` code lengths coded with `lencode`, with the repeat codes 16, 17 and 18.
  os::Result<void> read_lengths(const Huffman& lencode, std::uint8_t* lengths,
                                std::uint32_t total) {
    std::uint32_t index = 0;
    while (index < total) {
      const int symbol = decode(lencode);
      if (symbol == -1) return Error::invalid(std::string(kEndsEarly));
      if (symbol < 0) return Error::invalid(std::string(kBadCodeLengths));
      if (symbol < 16) {
        lengths[index++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t repeated = 0;
      std::uint32_t times = 0;
      bool ok = false;
      if (symbol == 16) {
        if (index == 0) return Error::invalid(std::string(kBadRepeat));
        repeated = lengths[index - 1];
        ok = take(2, times);
        times += 3;
      } else {
        ok = take(symbol == 17 ? 3 : 7, times);
        times += symbol == 17 ? 3 : 11;
      }
      if (!ok) return Error::invalid(std::string(kEndsEarly));
      if (times > total - index) return Error::invalid(std::string(kBadRepeat));
      while (times-- > 0) lengths[index++] = repeated;
    }
    return {};
  }

  // Decodes literals and matches up to the end-of-block code.
  os::Result<void> codes(const Huffman& literals, const Huffman& distances) {
    for (;;) {
      const int symbol = decode(literals);
      if (symbol == -1) return Error::invalid(std::string(kEndsEarly));
      if (symbol < 0) return Error::invalid(std::string(kBadLiteralCode));
      if (symbol < kEndOfBlock) {
        const char literal = static_cast<char>(symbol);
        if (!out_.append({&literal, 1})) return {};
        continue;
      }
      if (symbol == kEndOfBlock) return {};
      const auto code = static_cast<std::size_t>(symbol - kEndOfBlock - 1);
      if (code >= kLengthBase.size()) return Error::invalid(std::string(kBadLiteralCode));
      std::uint32_t extra = 0;
      if (!take(kLengthExtra[code], extra)) return Error::invalid(std::string(kEndsEarly));
      const std::size_t length = kLengthBase[code] + extra;

      const int distance_code = decode(distances);
      if (distance_code == -1) return Error::invalid(std::string(kEndsEarly));
      if (distance_code < 0) return Error::invalid(std::string(kBadDistanceCode));
      if (!take(kDistanceExtra[distance_code], extra)) {
        return Error::invalid(std::string(kEndsEarly));
      }
      const std::size_t distance = kDistanceBase[distance_code] + extra;
      if (distance > out_.size()) return Error::invalid(std::string(kDistanceTooFar));
      if (!out_.append_match(distance, length)) return {};
    }
  }

  std::string_view in_;
  CappedOutput& out_;
  std::size_t next_ = 0;
  std::uint32_t bits_ = 0;
  int held_ = 0;
};

}  // namespace

os::Result<void> decode_deflate64(std::string_view in, CappedOutput& out) {
  return Inflater(in, out).run();
}

}  // namespace kestrovale::app::skills
