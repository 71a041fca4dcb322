#include "os/utf8.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace kestrovale::os {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at `at`, or 0 when it is ill-formed; in that case
// `bad_length` is the length of its maximal ill-formed prefix (at least 1). The bounds of the
// second byte exclude overlong forms, surrogates and code points above U+10FFFF.
std::size_t sequence_length(std::string_view bytes, std::size_t at, std::size_t& bad_length) {
  const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  bad_length = 1;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= bytes.size()) return 0;
    const unsigned char next = byte(at + i);
    const unsigned char min = i == 1 ? low : 0x80;
    const unsigned char max = i == 1 ? high : 0xBF;
    if (next < min || next > max) return 0;
    bad_length = i + 1;
  }
  return length;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The code point of the well-formed sequence `sequence`.
char32_t decode(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  const std::size_t length = sequence.size();
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (sequence[i] & 0x3F);
  return c;
}

// True when the eight bytes at `at` are all ASCII.
bool ascii_word(const char* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return (word & 0x8080808080808080) == 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t bad = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const std::size_t length = sequence_length(bytes, at, bad);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::size_t ascii_run_end(std::string_view bytes, std::size_t from) {
  std::size_t at = from;
  while (at + 8 <= bytes.size() && ascii_word(bytes.data() + at)) at += 8;
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
  return at;
}

std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at) {
  std::size_t bad = 0;
  return sequence_length(bytes, at, bad);
}

char32_t utf8_code_point(std::string_view sequence) { return decode(sequence); }

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t bad = 0;
  std::size_t valid_from = 0;  // well-formed bytes are copied a run at a time
  for (std::size_t at = ascii_run_end(bytes, 0); at < bytes.size(); at = ascii_run_end(bytes, at)) {
    const std::size_t length = sequence_length(bytes, at, bad);
    if (length == 0) {
      out.append(bytes.substr(valid_from, at - valid_from)).append(kReplacement);
      at += bad;
      valid_from = at;
      continue;
    }
    at += length;
  }
  out.append(bytes.substr(valid_from));
  return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte belongs to the last code point
    if (seen == count) break;
    ++seen;
  }
  return text.substr(0, at);
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t bad = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = sequence_length(text, at, bad);
    const std::size_t step = length == 0 ? bad : length;
    if (length == 0 || !is_unicode_whitespace(decode(text.substr(at, length)))) {
      begin = std::min(begin, at);
      end = at + step;
    }
    at += step;
  }
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

}  // namespace kestrovale::os
