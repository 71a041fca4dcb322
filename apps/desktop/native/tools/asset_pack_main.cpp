// kestrovale-asset-pack DIST OUT_DIR: packs the user interface's build output into the sources of
// the embedded asset table (run by the build).
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>

#include "tools/asset_pack/asset_pack.h"

int main(int argc, char** argv) {
  using namespace kestrovale;
  if (argc != 3) {
    fmt::print(stderr, "usage: {} DIST OUT_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dist = argv[1];
  const std::filesystem::path out_dir = argv[2];
  auto files = tools::read_dist(dist);
  if (!files.has_value()) {
    fmt::print(stderr, "asset-pack: {}\n", files.error().text);
    return 1;
  }
  auto packed = tools::pack_assets(*files);
  if (!packed.has_value()) {
    fmt::print(stderr, "asset-pack: {}\n", packed.error().text);
    return 1;
  }
  std::error_code ec;
  std::filesystem::create_directories(out_dir, ec);
  auto written = tools::write_table_sources(**packed, tools::table_sources_in(out_dir));
  if (!written.has_value()) {
    fmt::print(stderr, "asset-pack: {}\n", written.error().text);
    return 1;
  }
  return 0;
}
