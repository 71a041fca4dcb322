// What the app's URL scheme answers for one request path.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrovale::shell {

struct AssetResponse {
  int status = 200;
  std::string mime_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using AssetServer = std::function<AssetResponse(std::string_view request_path)>;

}  // namespace kestrovale::shell
