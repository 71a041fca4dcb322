// The download of a skill's scripts archive from the address the gateway hands out: one GET under
// the program's outbound rules, with bounds on time and size.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "os/result.h"

namespace kestrovale::app::skills {

struct DownloadLimits {
  std::chrono::milliseconds connect_timeout{30'000};
  // The whole exchange, up to the body's last byte.
  std::chrono::milliseconds total_timeout{600'000};
  std::uint64_t max_body_bytes = 104'857'600;
};

// The body of a 2xx reply to a GET of `url` (redirects followed, at most 10). Fails with "fetch
// URL: <error>" when no reply head arrived, "HTTP <code> <reason> from URL" for any other status,
// or "read body: <error>" when reading the body failed or it exceeded the limit ("read body:
// response exceeds N bytes"). URL is `url` without its query, which may hold a signature.
boost::asio::awaitable<os::Result<std::string>> download_skill_file(std::string url,
                                                                    DownloadLimits limits = {});

// download_skill_file, then the body's SHA-256 hex must equal `expected_sha256` byte for byte,
// else "checksum mismatch for URL: expected E, got G".
boost::asio::awaitable<os::Result<std::string>> download_and_verify(std::string url,
                                                                    std::string expected_sha256,
                                                                    DownloadLimits limits = {});

// `url` without its query (from "?" up to any "#").
std::string url_without_query(std::string_view url);

}  // namespace kestrovale::app::skills
