#include "src/skills/download.h"

#include <fmt/format.h>

#include "src/gateway/http_client.h"
#include "src/gateway/http_status.h"
#include "src/skills/digest.h"

namespace kestrovale::app::skills {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kFetchFailed = "fetch {}: {}";
constexpr std::string_view kStatusFailed = "HTTP {} {} from {}";
constexpr std::string_view kReadBodyFailed = "read body: {}";
constexpr std::string_view kChecksumMismatch = "checksum mismatch for {}: expected {}, got {}";

}  // namespace

std::string url_without_query(std::string_view url) {
  const auto query = url.find('?');
  if (query == std::string_view::npos) return std::string(url);
  const auto fragment = url.find('#', query);
  std::string out(url.substr(0, query));
  if (fragment != std::string_view::npos) out.append(url.substr(fragment));
  return out;
}

asio::awaitable<os::Result<std::string>> download_skill_file(std::string url,
                                                             DownloadLimits limits) {
  const std::string shown = url_without_query(url);
  gateway::HttpRequest request;
  request.url = std::move(url);
  gateway::HttpClientOptions options;
  options.connect_timeout = limits.connect_timeout;
  options.total_timeout = limits.total_timeout;
  gateway::HttpDownload download =
      co_await gateway::download(std::move(options), std::move(request), limits.max_body_bytes);
  if (!download.status.has_value()) {
    const std::string reason = download.failure.has_value() ? download.failure->text : "";
    co_return os::Error::io(fmt::format(fmt::runtime(kFetchFailed), shown, reason));
  }
  const std::uint16_t status = *download.status;
  if (status < 200 || status > 299) {
    co_return os::Error::io(
        fmt::format(fmt::runtime(kStatusFailed), status, gateway::reason_phrase(status), shown));
  }
  if (download.failure.has_value()) {
    co_return os::Error::io(fmt::format(fmt::runtime(kReadBodyFailed), download.failure->text));
  }
  co_return std::move(download.body);
}

asio::awaitable<os::Result<std::string>> download_and_verify(std::string url,
                                                             std::string expected_sha256,
                                                             DownloadLimits limits) {
  const std::string shown = url_without_query(url);
  auto bytes = co_await download_skill_file(std::move(url), limits);
  if (!bytes.has_value()) co_return std::move(bytes).error();
  const std::string computed = sha256_hex(*bytes);
  if (computed != expected_sha256) {
    co_return os::Error::invalid(
        fmt::format(fmt::runtime(kChecksumMismatch), shown, expected_sha256, computed));
  }
  co_return bytes;
}

}  // namespace kestrovale::app::skills
