// The tunnel tool's release 2026.3.0: the download of each platform's file and the SHA-256 of
// that file as published with the release (for an archive, of the archive). A digest is entered
// only once it has been checked against the release's published checksums; a row without one is
// never downloaded.
#include "src/commands/preview/preview_internal.h"

namespace kestrovale::app::commands::preview {

const std::vector<CloudflaredRelease>& builtin_cloudflared_releases() {
  static const std::vector<CloudflaredRelease> rows = [] {
    const std::string base =
        "https://github.com/cloudflare/cloudflared/releases/download/2026.3.0/";
    return std::vector<CloudflaredRelease>{
        {"macos-x86_64", base + "cloudflared-darwin-amd64.tgz",
         "b91dbec79a3e3809d5508b96d8b0bdfbf3ad7d51f858200228fa3e57100580d9"},
        {"macos-aarch64", base + "cloudflared-darwin-arm64.tgz",
         "633cee0fd41fd2020e17498beecc54811bf4fc99f891c080dc9343eb0f449c60"},
        {"linux-x86_64", base + "cloudflared-linux-amd64", std::nullopt},
        {"linux-aarch64", base + "cloudflared-linux-arm64", std::nullopt},
        {"windows-x86_64", base + "cloudflared-windows-amd64.exe", std::nullopt},
    };
  }();
  return rows;
}

std::string_view cloudflared_platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

}  // namespace kestrovale::app::commands::preview
