#include "tools/asset_pack/asset_pack.h"

#include <brotli/encode.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <unordered_set>

#include "shell/assets/perfect_hash.h"

namespace kestrovale::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoIndex =
    "{} has no index.html: build the user interface first (npm run build:ui)";
constexpr std::string_view kWalkFailed = "cannot list {}: {}";
constexpr std::string_view kReadFailed = "cannot read {}";
constexpr std::string_view kWriteFailed = "cannot write {}";
constexpr std::string_view kCompressFailed = "cannot compress {}";
constexpr std::string_view kDuplicateKey = "duplicate table key {}";
constexpr std::string_view kNoLayout = "no perfect-hash layout found for {} keys";
constexpr std::string_view kIndexPath = "/index.html";
constexpr std::string_view kBlobSymbol = "kestrovale_embedded_assets_blob";

constexpr int kBrotliQuality = 11;
// Keys per displacement pair: fewer pairs, more search.
constexpr size_t kKeysPerBucket = 5;
constexpr int kKeyAttempts = 1000;

os::Result<std::string> read_whole(const fs::path& file) {
  const auto failed = [&file] {
    return os::Error::io(fmt::format(fmt::runtime(kReadFailed), file.string()));
  };
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) return failed();
  std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return failed();
  return content;
}

uint64_t splitmix64(uint64_t& state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// Tries the displacement pairs of one bucket in order; marks and answers the first pair that puts
// every key of the bucket into a free slot of its own.
std::optional<shell::HashDisplacement> place_bucket(const std::vector<size_t>& bucket,
                                                    const std::vector<shell::PhfHashes>& hashes,
                                                    std::vector<size_t>& owner, size_t free_mark) {
  const auto table_size = static_cast<uint32_t>(owner.size());
  std::vector<size_t> chosen(bucket.size());
  for (uint32_t d1 = 0; d1 < table_size; ++d1) {
    for (uint32_t d2 = 0; d2 < table_size; ++d2) {
      const shell::HashDisplacement d{d1, d2};
      size_t placed = 0;
      for (; placed < bucket.size(); ++placed) {
        const size_t slot = shell::phf_displace(hashes[bucket[placed]], d) % table_size;
        if (owner[slot] != free_mark) break;
        owner[slot] = bucket[placed];
        chosen[placed] = slot;
      }
      if (placed == bucket.size()) return d;
      for (size_t i = 0; i < placed; ++i) owner[chosen[i]] = free_mark;
    }
  }
  return std::nullopt;
}

// Displacements for `keys` under `key`, biggest buckets first; none when some bucket cannot be
// placed.
std::optional<PhfLayout> place_keys(uint64_t key, const std::vector<std::string_view>& keys) {
  const size_t bucket_count = (keys.size() + kKeysPerBucket - 1) / kKeysPerBucket;
  std::vector<shell::PhfHashes> hashes;
  std::vector<std::vector<size_t>> buckets(bucket_count);
  for (size_t i = 0; i < keys.size(); ++i) {
    hashes.push_back(shell::phf_hashes(key, keys[i]));
    buckets[hashes.back().g % bucket_count].push_back(i);
  }
  std::vector<size_t> order(bucket_count);
  for (size_t i = 0; i < bucket_count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });
  const size_t free_mark = keys.size();
  PhfLayout layout{key, std::vector<shell::HashDisplacement>(bucket_count),
                   std::vector<size_t>(keys.size(), free_mark)};
  for (size_t b : order) {
    auto d = place_bucket(buckets[b], hashes, layout.slots, free_mark);
    if (!d.has_value()) return std::nullopt;
    layout.displacements[b] = *d;
  }
  return layout;
}

os::Result<std::string> brotli_compress(const DistFile& file) {
  std::string out(std::max<size_t>(BrotliEncoderMaxCompressedSize(file.content.size()), 64), '\0');
  size_t size = out.size();
  const bool ok = BrotliEncoderCompress(kBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                        file.content.size(),
                                        reinterpret_cast<const uint8_t*>(file.content.data()),
                                        &size, reinterpret_cast<uint8_t*>(out.data()));
  if (!ok) return os::Error::internal(fmt::format(fmt::runtime(kCompressFailed), file.path));
  out.resize(size);
  return out;
}

// Compresses every file, spreading the files over the cores: quality 11 is slow.
os::Result<std::vector<std::string>> compress_all(const std::vector<DistFile>& files) {
  std::vector<std::optional<os::Result<std::string>>> results(files.size());
  std::atomic<size_t> next{0};
  const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, files.size());
  std::vector<std::jthread> threads;
  for (size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (size_t i = next++; i < files.size(); i = next++) results[i] = brotli_compress(files[i]);
    });
  }
  threads.clear();
  std::vector<std::string> compressed;
  for (auto& result : results) {
    if (!result->has_value()) return std::move(*result).error();
    compressed.push_back(std::move(**result));
  }
  return compressed;
}

}  // namespace

os::Result<std::vector<DistFile>> read_dist(const fs::path& dist) {
  std::error_code ec;
  if (!fs::is_regular_file(dist / "index.html", ec)) {
    return os::Error::not_found(fmt::format(fmt::runtime(kNoIndex), dist.string()));
  }
  std::vector<DistFile> files;
  for (fs::recursive_directory_iterator it(dist, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    auto content = read_whole(it->path());
    if (!content.has_value()) return std::move(content).error();
    // Two steps: g++ 12 at -O3 reports a false -Wrestrict for "/" + std::string.
    std::string path(1, '/');
    path += it->path().lexically_relative(dist).generic_string();
    files.push_back({std::move(path), std::move(*content)});
  }
  if (ec) return os::Error::io(fmt::format(fmt::runtime(kWalkFailed), dist.string(), ec.message()));
  std::sort(files.begin(), files.end(),
            [](const DistFile& a, const DistFile& b) { return a.path < b.path; });
  return files;
}

std::string script_hash(std::string_view content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(content.data(), content.size(), digest, &digest_size, EVP_sha256(), nullptr);
  unsigned char base64[2 * EVP_MAX_MD_SIZE];
  const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(digest_size));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64), length) + "'";
}

os::Result<PhfLayout> build_perfect_hash(const std::vector<std::string_view>& keys) {
  std::unordered_set<std::string_view> seen;
  for (std::string_view key : keys) {
    if (!seen.insert(key).second) {
      return os::Error::invalid(fmt::format(fmt::runtime(kDuplicateKey), key));
    }
  }
  // A fixed seed: the same files give the same table, build after build.
  uint64_t seed = 0x6b657374726f7661ULL;
  for (int attempt = 0; attempt < kKeyAttempts; ++attempt) {
    if (auto layout = place_keys(splitmix64(seed), keys); layout.has_value()) {
      return std::move(*layout);
    }
  }
  return os::Error::internal(fmt::format(fmt::runtime(kNoLayout), keys.size()));
}

shell::AssetTable PackedAssets::table() const {
  return {.key = key,
          .displacements = displacements,
          .entries = entries,
          .blob = reinterpret_cast<const unsigned char*>(blob.data()),
          .script_hashes = script_hashes,
          .page_displacements = page_displacements,
          .pages = pages};
}

os::Result<std::unique_ptr<PackedAssets>> pack_assets(const std::vector<DistFile>& files) {
  std::vector<std::string_view> keys;
  for (const DistFile& file : files) keys.push_back(file.path);
  auto layout = build_perfect_hash(keys);
  if (!layout.has_value()) return std::move(layout).error();
  auto compressed = compress_all(files);
  if (!compressed.has_value()) return std::move(compressed).error();

  auto packed = std::make_unique<PackedAssets>();
  packed->key = layout->key;
  packed->displacements = layout->displacements;
  // Reserved so that no path string moves while entries view it.
  packed->paths.reserve(files.size());
  for (size_t index : layout->slots) {
    const std::string& stream = (*compressed)[index];
    packed->paths.push_back(files[index].path);
    packed->entries.push_back({packed->paths.back(), packed->blob.size(), stream.size()});
    packed->blob += stream;
  }
  for (const DistFile& file : files) {
    if (file.path.ends_with(".js")) packed->script_hash_texts.push_back(script_hash(file.content));
  }
  for (const std::string& text : packed->script_hash_texts) {
    packed->script_hashes.push_back({shell::CspHashKind::Script, text});
  }
  // The page has no inline script or style of its own; its entry is empty.
  auto pages = place_keys(packed->key, {kIndexPath});
  if (!pages.has_value()) return os::Error::internal(fmt::format(fmt::runtime(kNoLayout), 1));
  packed->page_displacements = pages->displacements;
  packed->page_paths = {std::string(kIndexPath)};
  packed->pages = {{packed->page_paths.front(), {}}};
  return packed;
}

namespace {

// A C++ string literal; octal escapes (always three digits) cannot run into the next character.
std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\' || c == '?' || byte < 0x20 || byte >= 0x7f) {
      out += fmt::format("\\{:03o}", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// "constexpr TYPE NAME[] = {ROWS};", or an empty span where there are no rows: C++ has no
// zero-length arrays.
std::string array_source(std::string_view type, std::string_view name,
                         const std::vector<std::string>& rows) {
  if (rows.empty()) return fmt::format("constexpr std::span<const {}> {};\n\n", type, name);
  std::string out = fmt::format("constexpr {} {}[] = {{\n", type, name);
  for (const std::string& row : rows) out += "    " + row + ",\n";
  return out + "};\n\n";
}

std::vector<std::string> displacement_rows(const std::vector<shell::HashDisplacement>& list) {
  std::vector<std::string> rows;
  for (const auto& d : list) rows.push_back(fmt::format("{{{}u, {}u}}", d.d1, d.d2));
  return rows;
}

std::string table_source(const PackedAssets& packed) {
  std::vector<std::string> entries, hashes, pages;
  for (const auto& e : packed.entries) {
    entries.push_back(fmt::format("{{{}, {}u, {}u}}", cpp_literal(e.path), e.offset, e.size));
  }
  for (const auto& h : packed.script_hashes) {
    hashes.push_back(fmt::format("{{shell::CspHashKind::Script, {}}}", cpp_literal(h.value)));
  }
  // Every page entry is empty: the build records no inline hashes.
  for (const auto& page : packed.pages)
    pages.push_back(fmt::format("{{{}, {{}}}}", cpp_literal(page.path)));
  std::string out =
      "// Generated by kestrovale-asset-pack from the user interface's build output. Do not edit.\n"
      "#include \"src/embedded_asset_table.h\"\n\n" +
      fmt::format("extern \"C\" const unsigned char {}[];\n\n", kBlobSymbol) +
      "namespace kestrovale::app {\nnamespace {\n\n";
  out += array_source("shell::HashDisplacement", "kDisplacements",
                      displacement_rows(packed.displacements));
  out += array_source("shell::AssetEntry", "kEntries", entries);
  out += array_source("shell::CspHash", "kScriptHashes", hashes);
  out += array_source("shell::HashDisplacement", "kPageDisplacements",
                      displacement_rows(packed.page_displacements));
  out += array_source("shell::PageHashes", "kPages", pages);
  out += fmt::format(
      "}}  // namespace\n\n"
      "shell::AssetTable embedded_asset_table() {{\n"
      "  return {{.key = {:#x}ULL,\n"
      "          .displacements = kDisplacements,\n"
      "          .entries = kEntries,\n"
      "          .blob = {},\n"
      "          .script_hashes = kScriptHashes,\n"
      "          .page_displacements = kPageDisplacements,\n"
      "          .pages = kPages}};\n"
      "}}\n\n"
      "}}  // namespace kestrovale::app\n",
      packed.key, kBlobSymbol);
  return out;
}

std::string assembly_source(const fs::path& blob) {
  std::string quoted;
  for (const char c : blob.string()) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return fmt::format(
      "# Generated by kestrovale-asset-pack. Do not edit.\n"
      "\t.section .rodata.{0},\"a\"\n"
      "\t.balign 16\n"
      "\t.globl {0}\n"
      "\t.hidden {0}\n"
      "\t.type {0}, %object\n"
      "{0}:\n"
      "\t.incbin \"{1}\"\n"
      "\t.byte 0\n"
      "\t.size {0}, . - {0}\n"
      "\t.section .note.GNU-stack,\"\"\n",
      kBlobSymbol, quoted);
}

// Writes beside `file` and renames over it, so that a failed build leaves no half-written file
// that looks up to date.
os::Result<void> replace_file(const fs::path& file, std::string_view content) {
  const fs::path temporary = file.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) return os::Error::io(fmt::format(fmt::runtime(kWriteFailed), file.string()));
  }
  std::error_code ec;
  fs::rename(temporary, file, ec);
  if (ec) return os::Error::io(fmt::format(fmt::runtime(kWriteFailed), file.string()), ec.value());
  return {};
}

}  // namespace

TableSources table_sources_in(const fs::path& out_dir) {
  return {out_dir / "embedded_assets.bin", out_dir / "embedded_asset_table.cpp",
          out_dir / "embedded_asset_blob.s"};
}

os::Result<void> write_table_sources(const PackedAssets& packed, const TableSources& out) {
  if (auto r = replace_file(out.blob, packed.blob); !r.has_value()) return r;
  if (auto r = replace_file(out.assembly, assembly_source(fs::absolute(out.blob)));
      !r.has_value()) {
    return r;
  }
  return replace_file(out.table, table_source(packed));
}

}  // namespace kestrovale::tools
