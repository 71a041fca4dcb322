// A small user-interface build output, written into a temporary folder and packed by the real
// build step.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "shell/assets/embedded_assets.h"
#include "support/expected_support.h"
#include "support/temp_dir.h"
#include "tools/asset_pack/asset_pack.h"

namespace kestrovale::testing {

inline std::string binary_bytes(size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>((i * 167 + 13) % 256));
  return bytes;
}

inline std::vector<tools::DistFile> fixture_files() {
  return {
      {"/index.html",
       "<!doctype html><title>Kestrovale</title>"
       "<script type=\"module\" src=\"/assets/app-Ab12Cd34.js\"></script>\n"},
      {"/assets/app-Ab12Cd34.js", "console.log(\"kestrovale\");\n"},
      {"/assets/vendor-Zz_9-xY0.js", "export const answer = 42;\n"},
      // Far larger than its stream: the decoder must grow its buffer.
      {"/assets/app-Ab12Cd34.js.map", "{\"mappings\":\"" + std::string(200000, 'A') + "\"}"},
      {"/assets/index-Qw3rTy12.css", "body{margin:0}"},
      {"/assets/KaTeX_Main-Regular-Xy12Ab34.woff2", "wOF2" + binary_bytes(500)},
      {"/favicon.ico", binary_bytes(300)},
      {"/settings.html",
       "<script nonce=\"__KESTROVALE_SCRIPT_NONCE__\"></script>"
       "<style nonce=\"__KESTROVALE_STYLE_NONCE__\"></style>"
       "<script nonce=\"__KESTROVALE_SCRIPT_NONCE__\"></script>"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/notes.txt", ""},
  };
}

// The hashes of the two scripts, computed with `openssl dgst -sha256 -binary | base64`.
inline constexpr std::string_view kAppScriptHash =
    "'sha256-Ad5niY1b5QAYGP1O3l98Rr8M/4o5wPh1Vv8VsHMj6MM='";
inline constexpr std::string_view kVendorScriptHash =
    "'sha256-ogmL2SsQv4uBbSS3VWsc6MSah50TBIkGXvEFHBfgQvY='";

// Writes the fixture into a fresh folder and packs it through read_dist and pack_assets.
class PackedFixture {
 public:
  PackedFixture() {
    for (const tools::DistFile& file : fixture_files()) {
      const auto path = dir_.path() / "dist" / file.path.substr(1);
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << file.content;
    }
    auto files = tools::read_dist(dir_.path() / "dist");
    EXPECT_OK(files);
    auto packed = tools::pack_assets(*files);
    EXPECT_OK(packed);
    packed_ = std::move(packed).value();
  }

  shell::EmbeddedAssets assets() const { return shell::EmbeddedAssets(packed_->table()); }

  // Damages the stored stream of `path` so that it no longer decompresses.
  void corrupt(std::string_view path) {
    const shell::AssetEntry* entry = assets().find(path);
    ASSERT_NE(entry, nullptr);
    for (uint64_t i = 0; i < entry->size; ++i) packed_->blob[entry->offset + i] ^= '\x5a';
  }

  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::unique_ptr<tools::PackedAssets> packed_;
};

}  // namespace kestrovale::testing
