// The decoders behind the ZIP reader's compression methods, private to src/skills: the archive
// reader (zip_archive.cpp) and its tests use them. Every decoder takes the whole compressed data
// of one entry and appends what it decodes to a CappedOutput; errors carry the decoder's own
// text, which the reader passes on unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/result.h"

namespace kestrovale::app::skills {

// Decoded bytes that may not grow past a limit. A few kilobytes of compressed data can decode to
// gigabytes, so decoders append only through here: an append that would pass the limit appends
// nothing and marks the output over the limit, and the decoder then stops without an error. The
// buffer's capacity never exceeds the limit either.
class CappedOutput {
 public:
  // `size_hint` is the size the archive declares; it sizes the first allocation only, and never
  // beyond `limit`, since the archive may lie.
  CappedOutput(std::size_t limit, std::uint64_t size_hint);

  // Appends `bytes`; false when that would pass the limit.
  [[nodiscard]] bool append(std::string_view bytes);
  // Appends `length` bytes copied from `distance` bytes back, overlapping the way LZ77 matches
  // do; the caller has checked that 0 < distance <= size(). False when that would pass the limit.
  [[nodiscard]] bool append_match(std::size_t distance, std::size_t length);

  std::size_t size() const { return bytes_.size(); }
  // The most bytes this output will ever hold (what a decoder's window needs at most).
  std::size_t limit() const { return limit_; }
  bool over_limit() const { return over_limit_; }
  std::string_view view() const { return bytes_; }
  // Hands the bytes over; the output is empty afterwards.
  std::string take();

 private:
  bool make_room(std::size_t extra);

  std::string bytes_;
  std::size_t limit_;
  bool over_limit_ = false;
};

// Each decoder reads one entry's compressed data `in` and appends to `out` until the data ends
// or `out` is over its limit (both success). Trailing bytes after the end of the data are
// ignored. Failure texts are the decoder's own, such as "invalid distance too far back".
os::Result<void> decode_deflate(std::string_view in, CappedOutput& out);
// Deflate64: Deflate with a 64 KiB window, length code 285 meaning 3 plus 16 extra bits, and
// distance codes 30 and 31 (base 32769 and 49153, 14 extra bits each). Our own inflater: no
// Debian library reads it.
os::Result<void> decode_deflate64(std::string_view in, CappedOutput& out);
os::Result<void> decode_bzip2(std::string_view in, CappedOutput& out);
// ZIP's LZMA: a 4-byte header (version, properties size), the 5 properties bytes, then raw LZMA.
// With `end_marker` the data ends at its end-of-stream marker, else after `size` bytes.
os::Result<void> decode_lzma(std::string_view in, bool end_marker, std::uint64_t size,
                             CappedOutput& out);
os::Result<void> decode_xz(std::string_view in, CappedOutput& out);
os::Result<void> decode_zstd(std::string_view in, CappedOutput& out);

}  // namespace kestrovale::app::skills
