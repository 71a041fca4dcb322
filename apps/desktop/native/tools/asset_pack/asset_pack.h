// The build step that turns the user interface's build output into the embedded asset table:
// every file Brotli-compressed (quality 11), a SHA-256 policy hash per script, a page-hash entry
// for "/index.html", and a perfect-hash layout. write_table_sources() emits the compressed blob,
// a C++ table over it and an assembler file that pulls the blob in with .incbin.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/result.h"
#include "shell/assets/asset_table.h"

namespace kestrovale::tools {

struct DistFile {
  std::string path;  // "/index.html", "/assets/…"
  std::string content;
};

// Every regular file under `dist`, sorted by path. NotFound when `dist` has no "index.html".
os::Result<std::vector<DistFile>> read_dist(const std::filesystem::path& dist);

// "'sha256-" + Base64 of the SHA-256 digest of `content` + "'".
std::string script_hash(std::string_view content);

struct PhfLayout {
  uint64_t key = 0;
  std::vector<shell::HashDisplacement> displacements;
  std::vector<size_t> slots;  // slots[i]: index of the key that lives in slot i
};

// Chooses a key and displacements that give every key a slot of its own. Invalid for duplicates.
os::Result<PhfLayout> build_perfect_hash(const std::vector<std::string_view>& keys);

// The packed table. It owns everything table() views, so it stays where it was made.
class PackedAssets {
 public:
  PackedAssets() = default;
  PackedAssets(const PackedAssets&) = delete;
  PackedAssets& operator=(const PackedAssets&) = delete;

  shell::AssetTable table() const;

  uint64_t key = 0;
  std::vector<shell::HashDisplacement> displacements;
  std::vector<std::string> paths;  // in slot order
  std::vector<shell::AssetEntry> entries;
  std::string blob;
  std::vector<std::string> script_hash_texts;  // in path order
  std::vector<shell::CspHash> script_hashes;
  std::vector<shell::HashDisplacement> page_displacements;
  std::vector<std::string> page_paths;
  std::vector<shell::PageHashes> pages;
};

// Compresses (on every core), hashes and lays out `files`.
os::Result<std::unique_ptr<PackedAssets>> pack_assets(const std::vector<DistFile>& files);

struct TableSources {
  std::filesystem::path blob;      // the compressed streams, back to back
  std::filesystem::path table;     // C++ source defining app::embedded_asset_table()
  std::filesystem::path assembly;  // assembler source with the blob's symbol
};

TableSources table_sources_in(const std::filesystem::path& out_dir);

// Writes the three sources; each file is replaced whole or left as it was.
os::Result<void> write_table_sources(const PackedAssets& packed, const TableSources& out);

}  // namespace kestrovale::tools
