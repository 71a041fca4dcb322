// How the application protocol answers a request from the embedded user interface. Pure: no
// WebKit here; the window shell turns an AssetResponse into its scheme reply.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets/embedded_assets.h"

namespace kestrovale::shell {

// Placeholders a page may carry in its script and style nonce attributes; each occurrence is
// replaced by a fresh random number that the served policy then admits.
inline constexpr std::string_view kScriptNoncePlaceholder = "__KESTROVALE_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__KESTROVALE_STYLE_NONCE__";

struct AssetResponse {
  int status = 200;
  std::string mime_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Answers `request_path`, the path component of the request URI (percent-encoded, without query
// or fragment). Tries the path, the path + ".html", the path + "/index.html", then "/index.html";
// a stored stream that does not decompress counts as missing. HTML pages get a
// "Content-Security-Policy" header: `policy` with 'self', the page's nonces and the embedded
// script hashes added to script-src (style nonces and hashes to style-src). An empty `policy`
// sends no header. Only when "/index.html" itself is unusable is the answer 404.
AssetResponse serve_asset(const EmbeddedAssets& assets, std::string_view policy,
                          std::string_view request_path);

// The asset key a request path names: trailing "/" dropped, empty → "index.html",
// percent-decoded, with a leading "/".
std::string asset_key_for_request(std::string_view request_path);

// The content type for a file name, from its extension; "application/octet-stream" when unknown.
std::string_view content_type_for(std::string_view path);

}  // namespace kestrovale::shell
