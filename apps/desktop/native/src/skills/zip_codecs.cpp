#include "src/skills/zip_codecs.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>

namespace kestrovale::app::skills {

namespace {

using os::Error;

constexpr std::string_view kEndsEarly = "unexpected end of compressed data";
constexpr std::string_view kOutOfMemory = "out of memory";
constexpr std::string_view kBadLzmaHeader = "invalid LZMA header";
constexpr std::string_view kBadLzmaProperties = "invalid LZMA properties";

// Decoders write into a chunk of this size and hand it to the output.
constexpr std::size_t kChunk = 64 * 1024;
// The most working memory the XZ decoder may take (its dictionary, mostly); xz -9 needs 65 MiB.
constexpr std::uint64_t kXzMemoryLimit = 256 * 1024 * 1024;
// The smallest dictionary liblzma accepts.
constexpr std::uint32_t kMinLzmaDictionary = 4096;

Error decode_error(std::string_view text) { return Error::invalid(std::string(text)); }

std::unique_ptr<char[]> make_chunk() { return std::make_unique<char[]>(kChunk); }

// zlib and libbz2 count input in 32-bit units: the input is fed in slices of at most this much.
constexpr std::size_t kMaxSlice = UINT_MAX;

std::string zlib_text(const z_stream& zs, int ret) {
  if (zs.msg != nullptr) return zs.msg;
  return zError(ret);
}

std::string_view bzip2_text(int ret) {
  switch (ret) {
    case BZ_DATA_ERROR:
      return "bzip2 data integrity error";
    case BZ_DATA_ERROR_MAGIC:
      return "bzip2 data has a wrong signature";
    case BZ_MEM_ERROR:
      return kOutOfMemory;
    default:
      return "bzip2 decoder error";
  }
}

std::string_view lzma_text(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR:
      return kOutOfMemory;
    case LZMA_MEMLIMIT_ERROR:
      return "memory usage limit reached";
    case LZMA_FORMAT_ERROR:
      return "file format not recognized";
    case LZMA_OPTIONS_ERROR:
      return "unsupported compression options";
    case LZMA_DATA_ERROR:
      return "compressed data is corrupt";
    case LZMA_BUF_ERROR:
      return kEndsEarly;
    default:
      return "LZMA decoder error";
  }
}

// Runs an initialised liblzma decoder over `in` to its end.
os::Result<void> run_lzma(lzma_stream& strm, std::string_view in, CappedOutput& out) {
  auto chunk = make_chunk();
  strm.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
  strm.avail_in = in.size();
  for (;;) {
    strm.next_out = reinterpret_cast<std::uint8_t*>(chunk.get());
    strm.avail_out = kChunk;
    const lzma_ret ret = lzma_code(&strm, LZMA_FINISH);
    if (!out.append({chunk.get(), kChunk - strm.avail_out})) return {};
    if (ret == LZMA_STREAM_END) return {};
    if (ret != LZMA_OK) return decode_error(lzma_text(ret));
  }
}

struct LzmaStreamEnd {
  void operator()(lzma_stream* strm) const { lzma_end(strm); }
};

}  // namespace

CappedOutput::CappedOutput(std::size_t limit, std::uint64_t size_hint) : limit_(limit) {
  bytes_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size_hint, limit)));
}

bool CappedOutput::make_room(std::size_t extra) {
  if (extra > limit_ - bytes_.size()) {
    over_limit_ = true;
    return false;
  }
  const std::size_t needed = bytes_.size() + extra;
  if (needed <= bytes_.capacity()) return true;
  const std::size_t grown = std::min(limit_, std::max(needed, bytes_.capacity() * 2));
  // A fresh string gets exactly what it reserves, where growing one in place may round up to
  // twice its old capacity and so past the limit.
  std::string larger;
  larger.reserve(grown);
  larger.append(bytes_);
  bytes_.swap(larger);
  return true;
}

bool CappedOutput::append(std::string_view bytes) {
  if (!make_room(bytes.size())) return false;
  bytes_.append(bytes);
  return true;
}

bool CappedOutput::append_match(std::size_t distance, std::size_t length) {
  if (!make_room(length)) return false;
  const std::size_t from = bytes_.size() - distance;
  for (std::size_t i = 0; i < length; ++i) bytes_.push_back(bytes_[from + i]);
  return true;
}

std::string CappedOutput::take() {
  // A declared size larger than the data leaves unused capacity that the caller would keep.
  if (bytes_.capacity() - bytes_.size() > bytes_.size()) bytes_.shrink_to_fit();
  return std::move(bytes_);
}

os::Result<void> decode_deflate(std::string_view in, CappedOutput& out) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return decode_error(kOutOfMemory);
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&zs, inflateEnd);
  auto chunk = make_chunk();
  std::size_t fed = 0;
  for (;;) {
    if (zs.avail_in == 0 && fed < in.size()) {
      const std::size_t slice = std::min(kMaxSlice, in.size() - fed);
      zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + fed));
      zs.avail_in = static_cast<uInt>(slice);
      fed += slice;
    }
    zs.next_out = reinterpret_cast<Bytef*>(chunk.get());
    zs.avail_out = kChunk;
    const int ret = inflate(&zs, Z_NO_FLUSH);
    if (!out.append({chunk.get(), kChunk - zs.avail_out})) return {};
    if (ret == Z_STREAM_END) return {};
    // Without progress zlib wants more input; there is none left when all of it was fed.
    if (ret == Z_BUF_ERROR && (zs.avail_in != 0 || fed == in.size())) {
      return decode_error(kEndsEarly);
    }
    if (ret != Z_OK && ret != Z_BUF_ERROR) return decode_error(zlib_text(zs, ret));
  }
}

os::Result<void> decode_bzip2(std::string_view in, CappedOutput& out) {
  bz_stream bs{};
  if (BZ2_bzDecompressInit(&bs, 0, 0) != BZ_OK) return decode_error(kOutOfMemory);
  const std::unique_ptr<bz_stream, int (*)(bz_stream*)> end(&bs, BZ2_bzDecompressEnd);
  auto chunk = make_chunk();
  std::size_t fed = 0;
  for (;;) {
    if (bs.avail_in == 0 && fed < in.size()) {
      const std::size_t slice = std::min(kMaxSlice, in.size() - fed);
      bs.next_in = const_cast<char*>(in.data() + fed);
      bs.avail_in = static_cast<unsigned>(slice);
      fed += slice;
    }
    bs.next_out = chunk.get();
    bs.avail_out = kChunk;
    const int ret = BZ2_bzDecompress(&bs);
    const std::size_t produced = kChunk - bs.avail_out;
    if (!out.append({chunk.get(), produced})) return {};
    if (ret == BZ_STREAM_END) return {};
    if (ret != BZ_OK) return decode_error(bzip2_text(ret));
    if (produced == 0 && bs.avail_in == 0 && fed == in.size()) return decode_error(kEndsEarly);
  }
}

os::Result<void> decode_lzma(std::string_view in, bool end_marker, std::uint64_t size,
                             CappedOutput& out) {
  constexpr std::size_t kHeader = 4;
  constexpr std::size_t kProperties = 5;
  if (in.size() < kHeader + kProperties) return decode_error(kBadLzmaHeader);
  const auto properties_size = static_cast<std::size_t>(static_cast<std::uint8_t>(in[2]) |
                                                        static_cast<std::uint8_t>(in[3]) << 8);
  if (properties_size != kProperties) return decode_error(kBadLzmaHeader);

  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr,
                             reinterpret_cast<const std::uint8_t*>(in.data() + kHeader),
                             kProperties) != LZMA_OK) {
    return decode_error(kBadLzmaProperties);
  }
  const std::unique_ptr<lzma_options_lzma, void (*)(void*)> options(
      static_cast<lzma_options_lzma*>(filters[0].options), std::free);
  // The dictionary never needs to hold more than the output may, nor more than the whole data
  // when its size is known: a declared dictionary of gigabytes would otherwise be allocated.
  std::uint64_t most = out.limit();
  if (!end_marker) most = std::min(most, size);
  const auto dictionary = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      {most, options->dict_size, std::numeric_limits<std::uint32_t>::max()}));
  options->dict_size = std::max(kMinLzmaDictionary, dictionary);
  // The extended filter decodes to a known size without an end marker, or to the marker when
  // the size is "unknown".
  filters[0].id = LZMA_FILTER_LZMA1EXT;
  options->ext_flags = 0;
  const std::uint64_t end_at = end_marker ? UINT64_MAX : size;
  lzma_set_ext_size(*options, end_at);

  lzma_stream strm = LZMA_STREAM_INIT;
  const lzma_ret init = lzma_raw_decoder(&strm, filters);
  if (init != LZMA_OK) return decode_error(lzma_text(init));
  const std::unique_ptr<lzma_stream, LzmaStreamEnd> end(&strm);
  return run_lzma(strm, in.substr(kHeader + kProperties), out);
}

os::Result<void> decode_xz(std::string_view in, CappedOutput& out) {
  lzma_stream strm = LZMA_STREAM_INIT;
  const lzma_ret init = lzma_stream_decoder(&strm, kXzMemoryLimit, 0);
  if (init != LZMA_OK) return decode_error(lzma_text(init));
  const std::unique_ptr<lzma_stream, LzmaStreamEnd> end(&strm);
  return run_lzma(strm, in, out);
}

os::Result<void> decode_zstd(std::string_view in, CappedOutput& out) {
  const std::unique_ptr<ZSTD_DCtx, std::size_t (*)(ZSTD_DCtx*)> dctx(ZSTD_createDCtx(),
                                                                     ZSTD_freeDCtx);
  if (dctx == nullptr) return decode_error(kOutOfMemory);
  auto chunk = make_chunk();
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  for (;;) {
    ZSTD_outBuffer output{chunk.get(), kChunk, 0};
    // Zero once a frame is complete and flushed; frames may follow one another.
    const std::size_t ret = ZSTD_decompressStream(dctx.get(), &output, &input);
    if (ZSTD_isError(ret)) return decode_error(ZSTD_getErrorName(ret));
    if (!out.append({chunk.get(), output.pos})) return {};
    if (input.pos < input.size || output.pos == output.size) continue;
    if (ret == 0) return {};
    return decode_error(kEndsEarly);
  }
}

}  // namespace kestrovale::app::skills
