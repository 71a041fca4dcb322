// The tunnel tool's release 2026.3.0: the download of each platform's file and the SHA-256 of
// that file as published with the release (for an archive, of the archive). A digest is entered
// only once it has been checked against the release's published checksums; a row without one is
// never downloaded. The Linux files are plain executables, installed as downloaded.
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
        {"linux-x86_64", base + "cloudflared-linux-amd64",
         "4a9e50e6d6d798e90fcd01933151a90bf7edd99a0a55c28ad18f2e16263a5c30"},
        {"linux-aarch64", base + "cloudflared-linux-arm64",
         "0755ba4cbab59980e6148367fcf53a8f3ec85a97deefd63c2420cf7850769bee"},
        {"windows-x86_64", base + "cloudflared-windows-amd64.exe",
         "59b12880b24af581cf5b1013db601c7d843b9b097e9c78aa5957c7f39f741885"},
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
