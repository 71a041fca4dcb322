// The user interface's files as the program carries them: a perfect-hash table of Brotli streams,
// the script hashes the page policy admits, and each page's own inline hashes. Lookups are
// constant-time and allocation-free; get() decompresses on every call and caches nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets/asset_table.h"

namespace kestrovale::shell {

class EmbeddedAssets {
 public:
  // An empty table: every lookup misses.
  EmbeddedAssets() = default;
  explicit EmbeddedAssets(AssetTable table) : table_(table) {}

  // The entry stored under exactly `path` (with its leading "/"), or null.
  const AssetEntry* find(std::string_view path) const;

  // The plain content of `path`; none when the path is absent or its stream does not decompress.
  std::optional<std::string> get(std::string_view path) const;

  // Every (path, stored Brotli stream) pair, in slot order.
  void iterate(
      const std::function<void(std::string_view path, std::string_view stored)>& visit) const;

  // Every embedded script's hash, then the page's own hashes (none when the page has no entry).
  std::vector<CspHash> script_hashes(std::string_view page_path) const;

 private:
  std::string_view stored(const AssetEntry& entry) const;

  AssetTable table_;
};

// Decompresses one Brotli stream; none when it is corrupt, truncated or followed by stray bytes.
std::optional<std::string> brotli_decompress(std::string_view stream);

}  // namespace kestrovale::shell
