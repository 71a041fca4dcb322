#include "shell/assets/asset_protocol.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>

#include "os/ascii.h"

namespace kestrovale::shell {
namespace {

constexpr std::string_view kPolicyHeader = "Content-Security-Policy";
constexpr std::string_view kIndexPath = "/index.html";
constexpr std::string_view kFallbackType = "application/octet-stream";

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};

constexpr std::array kContentTypes{
    TypeByExtension{".html", "text/html"},
    TypeByExtension{".js", "text/javascript"},
    TypeByExtension{".mjs", "text/javascript"},
    TypeByExtension{".css", "text/css"},
    TypeByExtension{".json", "application/json"},
    TypeByExtension{".map", "application/json"},
    TypeByExtension{".txt", "text/plain"},
    TypeByExtension{".svg", "image/svg+xml"},
    TypeByExtension{".png", "image/png"},
    TypeByExtension{".jpg", "image/jpeg"},
    TypeByExtension{".jpeg", "image/jpeg"},
    TypeByExtension{".gif", "image/gif"},
    TypeByExtension{".webp", "image/webp"},
    TypeByExtension{".ico", "image/vnd.microsoft.icon"},
    TypeByExtension{".woff2", "font/woff2"},
    TypeByExtension{".woff", "font/woff"},
    TypeByExtension{".ttf", "font/ttf"},
    TypeByExtension{".otf", "font/otf"},
    TypeByExtension{".wasm", "application/wasm"},
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes every valid "%XX"; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

using Directive = std::pair<std::string, std::vector<std::string>>;

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    i = text.find_first_not_of(" \t\r\n", i);
    if (i == std::string_view::npos) break;
    const size_t end = std::min(text.find_first_of(" \t\r\n", i), text.size());
    words.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return words;
}

std::vector<Directive> parse_policy(std::string_view policy) {
  std::vector<Directive> directives;
  while (!policy.empty()) {
    const size_t end = std::min(policy.find(';'), policy.size());
    std::vector<std::string> words = split_words(policy.substr(0, end));
    policy.remove_prefix(std::min(end + 1, policy.size()));
    if (words.empty()) continue;
    directives.emplace_back(std::move(words.front()),
                            std::vector<std::string>(words.begin() + 1, words.end()));
  }
  return directives;
}

std::string format_policy(const std::vector<Directive>& directives) {
  std::string out;
  for (const auto& [name, sources] : directives) {
    if (!out.empty()) out += "; ";
    out += name;
    for (const std::string& source : sources) out += " " + source;
  }
  return out;
}

// Adds 'self' (when missing) and `extra` to directive `name`, creating it when absent. Nothing
// changes when there is nothing to add.
void extend_directive(std::vector<Directive>& directives, std::string_view name,
                      const std::vector<std::string>& extra) {
  if (extra.empty()) return;
  auto it = std::find_if(directives.begin(), directives.end(),
                         [name](const Directive& d) { return d.first == name; });
  if (it == directives.end()) it = directives.insert(directives.end(), {std::string(name), {}});
  std::vector<std::string>& sources = it->second;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
    sources.emplace_back("'self'");
  }
  sources.insert(sources.end(), extra.begin(), extra.end());
}

// Replaces each occurrence of `placeholder` by a fresh random number; answers one "'nonce-N'"
// source per replacement.
std::vector<std::string> replace_nonces(std::string& page, std::string_view placeholder) {
  std::vector<std::string> sources;
  std::random_device random;
  for (size_t at = page.find(placeholder); at != std::string::npos;
       at = page.find(placeholder, at)) {
    const uint64_t nonce = (static_cast<uint64_t>(random()) << 32) | random();
    const std::string text = std::to_string(nonce);
    page.replace(at, placeholder.size(), text);
    at += text.size();
    sources.push_back("'nonce-" + text + "'");
  }
  return sources;
}

AssetResponse serve_page(const EmbeddedAssets& assets, std::string_view policy,
                         std::string_view path, std::string page) {
  AssetResponse response{.status = 200, .mime_type = "text/html", .headers = {}, .body = {}};
  if (!policy.empty()) {
    std::vector<std::string> script_sources = replace_nonces(page, kScriptNoncePlaceholder);
    std::vector<std::string> style_sources = replace_nonces(page, kStyleNoncePlaceholder);
    for (const CspHash& hash : assets.script_hashes(path)) {
      auto& sources = hash.kind == CspHashKind::Script ? script_sources : style_sources;
      sources.emplace_back(hash.value);
    }
    std::vector<Directive> directives = parse_policy(policy);
    extend_directive(directives, "script-src", script_sources);
    extend_directive(directives, "style-src", style_sources);
    response.headers.emplace_back(kPolicyHeader, format_policy(directives));
  }
  response.body = std::move(page);
  return response;
}

}  // namespace

std::string asset_key_for_request(std::string_view request_path) {
  while (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path =
      request_path.empty() ? std::string("index.html") : percent_decode(request_path);
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return path;
}

std::string_view content_type_for(std::string_view path) {
  for (const TypeByExtension& entry : kContentTypes) {
    if (os::ends_with_ignoring_ascii_case(path, entry.extension)) return entry.type;
  }
  return kFallbackType;
}

AssetResponse serve_asset(const EmbeddedAssets& assets, std::string_view policy,
                          std::string_view request_path) {
  const std::string path = asset_key_for_request(request_path);
  const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html",
                                              std::string(kIndexPath)};
  for (const std::string& candidate : candidates) {
    std::optional<std::string> content = assets.get(candidate);
    if (!content.has_value()) continue;
    if (candidate.ends_with(".html"))
      return serve_page(assets, policy, candidate, std::move(*content));
    return {.status = 200,
            .mime_type = std::string(content_type_for(candidate)),
            .headers = {},
            .body = std::move(*content)};
  }
  return {.status = 404, .mime_type = "text/plain", .headers = {}, .body = {}};
}

}  // namespace kestrovale::shell
