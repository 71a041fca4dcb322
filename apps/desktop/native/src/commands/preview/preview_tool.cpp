// Provisioning of the tunnel tool: reuse what is installed, else download the release for this
// platform, check its pinned digest and install it without ever leaving a partial file at the
// tool path.
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <nlohmann/json.hpp>

#include "os/files.h"
#include "os/known_folders.h"
#include "os/launcher.h"
#include "os/os_error.h"
#include "shell/runtime/runtime.h"
#include "src/commands/preview/preview_internal.h"
#include "src/gateway/http_client.h"
#include "src/gateway/http_status.h"
#include "src/skills/digest.h"

namespace kestrovale::app::commands::preview {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using shell::runtime::run_blocking;

constexpr std::string_view kNoHome = "Could not locate home directory";
constexpr std::string_view kUnsupportedPlatform = "Unsupported platform for cloudflared: {}";
constexpr std::string_view kMissingChecksum = "Missing cloudflared checksum for platform: {}";
constexpr std::string_view kDownloadFailed = "cloudflared download failed with {} {}";
constexpr std::string_view kChecksumMismatch = "cloudflared checksum mismatch: expected {}, got {}";
constexpr std::string_view kNoToolFolder = "Could not resolve cloudflared directory";
constexpr std::string_view kExtractFailed = "Failed to extract cloudflared archive";

constexpr std::string_view kInstallFolder = ".kestrovale/bin";
constexpr std::string_view kToolName = "cloudflared";
constexpr std::string_view kArchiveSuffix = ".tgz";
constexpr mode_t kToolMode = 0755;
// The release is tens of megabytes; the bound only keeps a stalled download from hanging a start
// for ever.
constexpr auto kDownloadTimeout = std::chrono::minutes(10);
// Well above the release's size, which is more than the client's default bound for replies.
constexpr std::size_t kDownloadLimit = 256 * 1024 * 1024;

std::mutex releases_mutex;
std::optional<std::vector<CloudflaredRelease>> release_override;

std::vector<CloudflaredRelease> current_releases() {
  std::lock_guard lock(releases_mutex);
  return release_override.value_or(builtin_cloudflared_releases());
}

struct ToolLocation {
  fs::path tool;
  bool installed = false;
};

os::Result<ToolLocation> locate_tool() {
  auto home = os::home_dir();
  if (!home.has_value()) return os::Error::not_found(std::string(kNoHome));
  ToolLocation location{*home / std::string(kInstallFolder) / std::string(kToolName)};
  location.installed = os::stat_path(location.tool, os::Links::Follow).has_value();
  return location;
}

// The tool path is reused as found, so the tool appears there only complete and executable: it is
// written under a temporary name in the same folder, given its mode, and renamed into place.
os::Result<void> install_binary(const fs::path& tool, std::string_view bytes) {
  return os::write_file_atomic(tool, bytes, kToolMode);
}

os::Result<void> run_tar(const fs::path& archive, const fs::path& into) {
  os::LaunchOptions options;
  options.argv = {"tar", "-xzf", archive.string(), "-C", into.string()};
  options.capture_stdout = true;
  options.capture_stderr = true;
  auto child = os::launch(options);
  if (!child.has_value()) return std::move(child).error();
  auto outcome = child->run_to_end();
  if (!outcome.has_value()) return std::move(outcome).error();
  const int status = outcome->wait_status;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return os::Error::io(std::string(kExtractFailed));
  }
  return {};
}

// Unpacks the archive into a fresh folder beside the tool and moves the tool out of it. The
// archive stays when unpacking fails; it is removed once the tool is in place.
os::Result<void> install_from_archive(const fs::path& tool, std::string_view bytes) {
  const fs::path folder = tool.parent_path();
  if (folder.empty()) return os::Error::not_found(std::string(kNoToolFolder));
  fs::path archive = tool;
  archive.replace_extension(kArchiveSuffix.substr(1));
  if (auto written = os::write_file_atomic(archive, bytes); !written.has_value()) return written;
  std::string pattern = (folder / fmt::format(".{}.extract-XXXXXX", kToolName)).string();
  if (::mkdtemp(pattern.data()) == nullptr) return os::os_error(errno);
  const fs::path extracted(pattern);
  auto installed = run_tar(archive, extracted);
  const fs::path unpacked = extracted / std::string(kToolName);
  if (installed.has_value() && ::chmod(unpacked.c_str(), kToolMode) != 0) {
    installed = os::os_error(errno);
  }
  if (installed.has_value()) installed = os::rename_path(unpacked, tool, true);
  (void)os::remove_tree(extracted);
  if (installed.has_value()) (void)os::remove_file(archive);
  return installed;
}

os::Result<void> install_tool(const fs::path& tool, const std::string& url,
                              const std::string& bytes) {
  if (url.ends_with(kArchiveSuffix)) return install_from_archive(tool, bytes);
  return install_binary(tool, bytes);
}

// The release file, checked against its digest. Nothing is written here.
asio::awaitable<os::Result<std::string>> download_release(CloudflaredRelease release) {
  gateway::HttpRequest request;
  request.url = release.url;
  gateway::HttpClientOptions options;
  options.total_timeout = kDownloadTimeout;
  options.max_body_bytes = kDownloadLimit;
  auto response = co_await gateway::perform(std::move(options), std::move(request));
  if (!response.has_value()) co_return std::move(response).error();
  if (response->status < 200 || response->status > 299) {
    co_return os::Error::io(fmt::format(fmt::runtime(kDownloadFailed), response->status,
                                        gateway::reason_phrase(response->status)));
  }
  const std::string digest = skills::sha256_hex(response->body);
  if (digest != *release.sha256) {
    co_return os::Error::invalid(
        fmt::format(fmt::runtime(kChecksumMismatch), *release.sha256, digest));
  }
  co_return std::move(response->body);
}

os::Result<CloudflaredRelease> release_for_platform() {
  const std::string_view key = cloudflared_platform_key();
  for (CloudflaredRelease& row : current_releases()) {
    if (row.platform != key) continue;
    if (!row.sha256.has_value()) {
      return os::Error::not_found(fmt::format(fmt::runtime(kMissingChecksum), key));
    }
    return std::move(row);
  }
  return os::Error::not_found(fmt::format(fmt::runtime(kUnsupportedPlatform), key));
}

}  // namespace

void set_cloudflared_releases_for_testing(std::optional<std::vector<CloudflaredRelease>> rows) {
  std::lock_guard lock(releases_mutex);
  release_override = std::move(rows);
}

asio::awaitable<os::Result<fs::path>> ensure_cloudflared() {
  auto location = co_await run_blocking(&locate_tool);
  if (!location.has_value()) co_return std::move(location).error();
  const fs::path tool = location->tool;
  if (location->installed) co_return tool;
  auto release = release_for_platform();
  if (!release.has_value()) co_return std::move(release).error();
  auto make_folder = [folder = tool.parent_path()] { return os::create_directories(folder); };
  auto folder = co_await run_blocking(std::move(make_folder));
  if (!folder.has_value()) co_return std::move(folder).error();
  const std::string url = release->url;
  auto body = co_await download_release(std::move(release).value());
  if (!body.has_value()) co_return std::move(body).error();
  auto install = [tool, url, bytes = std::move(body).value()] {
    return install_tool(tool, url, bytes);
  };
  auto installed = co_await run_blocking(std::move(install));
  if (!installed.has_value()) co_return std::move(installed).error();
  co_return tool;
}

}  // namespace kestrovale::app::commands::preview
