// UTF-8 checks and conversions for bytes that come from files and file names, which Linux does
// not require to be valid text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrovale::os {

// True when `bytes` is well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every maximal ill-formed subsequence replaced by U+FFFD, the usual lossy decoding
// (the same result as Rust's String::from_utf8_lossy). Valid input comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

// The position of the first byte at or after `from` that is not ASCII; the size of `bytes` when
// there is none.
std::size_t ascii_run_end(std::string_view bytes, std::size_t from);

// The length of the well-formed UTF-8 sequence at `at` (1 for an ASCII byte), or 0 when the bytes
// there are ill-formed.
std::size_t utf8_sequence_length(std::string_view bytes, std::size_t at);

// The code point of `sequence`, one well-formed sequence as utf8_sequence_length measures it.
char32_t utf8_code_point(std::string_view sequence);

// The longest prefix of valid UTF-8 `text` holding at most `count` code points.
std::string_view utf8_prefix(std::string_view text, std::size_t count);

// `text` without Unicode white space (the White_Space property) at either end. An ill-formed
// sequence counts as text, as its replacement character would.
std::string_view trim_unicode_whitespace(std::string_view text);

}  // namespace kestrovale::os
