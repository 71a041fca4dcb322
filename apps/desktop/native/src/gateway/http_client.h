// One HTTP exchange over libcurl, with the program's outbound rules: only http and https (also
// on redirects), proxies from http_proxy/HTTP_PROXY, https_proxy/HTTPS_PROXY, all_proxy/ALL_PROXY
// and no_proxy/NO_PROXY but never for loopback hosts, the system's trusted certificates (or those
// named by SSL_CERT_FILE and SSL_CERT_DIR), and failure texts that never carry the address's
// query or a header value. No connection outlives its exchange.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/result.h"

namespace kestrovale::app::gateway {

enum class HttpMethod { Get, Post, Put, Patch, Delete };

// Far above any reply of the gateway's REST paths; downloads set their own bound.
inline constexpr std::size_t kDefaultMaxBodyBytes = 32 * 1024 * 1024;

struct HttpClientOptions {
  std::string user_agent = {};
  // Establishing the connection, TLS included.
  std::chrono::milliseconds connect_timeout{10'000};
  // The whole exchange, up to the last byte of the reply body.
  std::chrono::milliseconds total_timeout{20'000};
  // Redirects followed before the exchange fails. libcurl's own default is unlimited; ten is the
  // usual bound of clients.
  int max_redirects = 10;
  // The largest reply body read: a larger one fails the exchange as soon as it is announced or,
  // without an announced length, once this much has arrived, so that a runaway reply cannot grow
  // the process. Whole mebibytes, as the failure text names it in those.
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
};

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url = {};
  std::vector<std::pair<std::string, std::string>> headers = {};
  // Sent as given; nullopt sends no body.
  std::optional<std::string> body = {};
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::string body = {};
};

// The text for transport failures that happen while connecting (name look-up, refused,
// unreachable, TLS handshake) or that are time-outs anywhere in the exchange.
inline constexpr std::string_view kNetworkRequestFailed = "Network request failed";

// Whether a client can be created: Internal with the client's own text when not. For a caller
// that must fail before a series of exchanges rather than leave out the one that fails. Blocks
// only briefly, on the library's one-time set-up.
os::Result<void> check_client_available();

// Sends the request and reads the whole reply. Any reply status is a success. A failed exchange
// is Io with kNetworkRequestFailed; with "Reply body exceeds the N MiB limit" for a body over
// max_body_bytes; with "Reply header exceeds the 100 KiB limit" for a header line longer than
// libcurl reads; or with libcurl's own one-line description for any other failure (an
// unsupported scheme, a malformed address, a connection lost while reading). Internal when no
// client could be created. Blocks: use `perform` from coroutines.
os::Result<HttpResponse> perform_blocking(const HttpClientOptions& options,
                                          const HttpRequest& request);

// perform_blocking on the blocking pool.
boost::asio::awaitable<os::Result<HttpResponse>> perform(HttpClientOptions options,
                                                         HttpRequest request);

// What a download came to. Failures are told apart by when they happened: `status` is set once
// the final reply's head has arrived (after any redirects), so a failure without it happened
// while sending or connecting, one with it while the body was read.
struct HttpDownload {
  std::optional<std::uint16_t> status = {};
  // The reply body. A body of a status outside 200 to 299 is not read: the exchange stops at its
  // head.
  std::string body = {};
  // The failure, worded as perform_blocking words it; a body that would grow beyond the limit
  // fails with "response exceeds N bytes".
  std::optional<os::Error> failure = {};
};

// A GET-style exchange that keeps at most `max_body_bytes` of the reply body, under the same
// outbound rules and time limits as perform_blocking. Blocks: use `download` from coroutines.
HttpDownload download_blocking(const HttpClientOptions& options, const HttpRequest& request,
                               std::uint64_t max_body_bytes);

// download_blocking on the blocking pool.
boost::asio::awaitable<HttpDownload> download(HttpClientOptions options, HttpRequest request,
                                              std::uint64_t max_body_bytes);

}  // namespace kestrovale::app::gateway
