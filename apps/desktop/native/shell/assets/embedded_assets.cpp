#include "shell/assets/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "shell/assets/perfect_hash.h"

namespace kestrovale::shell {

const AssetEntry* EmbeddedAssets::find(std::string_view path) const {
  return phf_find(table_.key, table_.displacements, table_.entries, path);
}

std::optional<std::string> EmbeddedAssets::get(std::string_view path) const {
  const AssetEntry* entry = find(path);
  if (entry == nullptr) return std::nullopt;
  return brotli_decompress(stored(*entry));
}

void EmbeddedAssets::iterate(
    const std::function<void(std::string_view path, std::string_view stored)>& visit) const {
  for (const AssetEntry& entry : table_.entries) visit(entry.path, stored(entry));
}

std::vector<CspHash> EmbeddedAssets::script_hashes(std::string_view page_path) const {
  std::vector<CspHash> hashes(table_.script_hashes.begin(), table_.script_hashes.end());
  const PageHashes* page = phf_find(table_.key, table_.page_displacements, table_.pages, page_path);
  if (page != nullptr) hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
  return hashes;
}

std::string_view EmbeddedAssets::stored(const AssetEntry& entry) const {
  if (entry.size == 0) return {};
  return {reinterpret_cast<const char*>(table_.blob + entry.offset), entry.size};
}

std::optional<std::string> brotli_decompress(std::string_view stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (decoder == nullptr) return std::nullopt;
  // Start at the compressed length and grow: the plain size is not stored.
  std::string out(std::max<size_t>(stream.size(), 64), '\0');
  size_t available_in = stream.size();
  const auto* next_in = reinterpret_cast<const uint8_t*>(stream.data());
  size_t produced = 0;
  for (;;) {
    size_t available_out = out.size() - produced;
    auto* next_out = reinterpret_cast<uint8_t*>(out.data() + produced);
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    produced = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0) return std::nullopt;
    out.resize(produced);
    return out;
  }
}

}  // namespace kestrovale::shell
