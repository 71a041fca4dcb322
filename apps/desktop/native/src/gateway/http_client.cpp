#include "src/gateway/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "shell/runtime/runtime.h"

namespace kestrovale::app::gateway {
namespace {

constexpr std::string_view kClientUnavailable = "the HTTP client could not be created";
constexpr std::string_view kBodyTooLarge = "Reply body exceeds the {} MiB limit";
constexpr std::string_view kHeaderTooLarge = "Reply header exceeds the {} KiB limit";
constexpr std::string_view kRedacted = "[redacted]";
constexpr std::string_view kResponseTooLarge = "response exceeds {} bytes";
constexpr const char* kAllowedSchemes = "http,https";

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;
using UrlPtr = std::unique_ptr<CURLU, UrlCleanup>;
using CurlText = std::unique_ptr<char, CurlFree>;

void ensure_global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
  std::string scheme;
  std::string host;
};

// The scheme and host as libcurl will read them; nullopt when the address does not parse, in
// which case the transfer itself reports the failure.
std::optional<UrlParts> url_parts(const std::string& url) {
  UrlPtr handle(curl_url());
  if (handle == nullptr || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  char* scheme = nullptr;
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return std::nullopt;
  CurlText scheme_text(scheme);
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return std::nullopt;
  CurlText host_text(host);
  return UrlParts{scheme_text.get(), host_text.get()};
}

bool is_loopback(std::string host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host == "localhost" || host.ends_with(".localhost")) return true;
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// The first non-empty variable of the list, lower-case spellings first as libcurl reads them.
std::string first_env(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// libcurl reads only the lower-case http_proxy, and proxies loopback hosts unless no_proxy says
// otherwise; both rules are decided here instead and handed to it explicitly.
void configure_proxy(CURL* handle, const std::string& url) {
  const auto parts = url_parts(url);
  std::string proxy;
  if (parts.has_value() && !is_loopback(parts->host)) {
    if (parts->scheme == "https") {
      proxy = first_env({"https_proxy", "HTTPS_PROXY"});
    } else if (parts->scheme == "http") {
      proxy = first_env({"http_proxy", "HTTP_PROXY"});
    }
    if (proxy.empty()) proxy = first_env({"all_proxy", "ALL_PROXY"});
  }
  const std::string no_proxy = first_env({"no_proxy", "NO_PROXY"});
  curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(handle, CURLOPT_NOPROXY, no_proxy.c_str());
}

void configure_trust(CURL* handle) {
  if (const char* file = std::getenv("SSL_CERT_FILE"); file != nullptr && *file != '\0') {
    curl_easy_setopt(handle, CURLOPT_CAINFO, file);
  }
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir != nullptr && *dir != '\0') {
    curl_easy_setopt(handle, CURLOPT_CAPATH, dir);
  }
}

void configure_method(CURL* handle, const HttpRequest& request) {
  switch (request.method) {
    case HttpMethod::Get:
      curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::Post:
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      break;
    case HttpMethod::Put:
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
      break;
    case HttpMethod::Patch:
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PATCH");
      break;
    case HttpMethod::Delete:
      curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
  }
  if (request.body.has_value()) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body->data());
    // A body turns libcurl's request into a POST; a GET keeps its own name.
    if (request.method == HttpMethod::Get) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "GET");
  } else if (request.method == HttpMethod::Post) {
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
  }
}

SlistPtr header_list(const HttpRequest& request) {
  SlistPtr list;
  auto append = [&list](const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown != nullptr) {
      (void)list.release();
      list.reset(grown);
    }
  };
  for (const auto& [name, value] : request.headers) append(name + ": " + value);
  // Without this libcurl would hold larger bodies back for a "100 Continue" first.
  append("Expect:");
  return list;
}

// What the body callback has seen of the reply.
struct Reception {
  std::string& body;
  const std::size_t limit;
  bool body_started = false;
  bool over_limit = false;
};

size_t append_body(char* data, size_t size, size_t count, void* target) {
  auto& reception = *static_cast<Reception*>(target);
  const size_t bytes = size * count;
  reception.body_started = true;
  if (bytes > reception.limit - reception.body.size()) {
    reception.over_limit = true;
    return 0;  // anything but `bytes` ends the transfer
  }
  reception.body.append(data, bytes);
  return bytes;
}

bool is_connect_or_timeout(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

void replace_all(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  for (auto at = text.find(secret); at != std::string::npos;
       at = text.find(secret, at + kRedacted.size())) {
    text.replace(at, secret.size(), kRedacted);
  }
}

// The query may carry one-time tokens and headers carry credentials: neither may reach a text
// that is shown or logged.
std::string redact(std::string text, const HttpRequest& request) {
  if (const auto query = request.url.find('?'); query != std::string::npos) {
    const auto fragment = request.url.find('#', query);
    replace_all(text, std::string_view(request.url).substr(query + 1, fragment - query - 1));
  }
  for (const auto& header : request.headers) replace_all(text, header.second);
  return text;
}

os::Error transport_failure(CURLcode code, const char* detail, const HttpRequest& request,
                            const Reception& reception) {
  if (is_connect_or_timeout(code)) return os::Error::io(std::string(kNetworkRequestFailed));
  // A length announced above the limit stops the transfer before the body; one found out while
  // reading stops it in the body callback.
  if (code == CURLE_FILESIZE_EXCEEDED || (code == CURLE_WRITE_ERROR && reception.over_limit)) {
    return os::Error::io(fmt::format(fmt::runtime(kBodyTooLarge), reception.limit >> 20));
  }
  // libcurl 7.88 reports a header line longer than it buffers as running out of memory, with no
  // description of its own.
  if (code == CURLE_OUT_OF_MEMORY && !reception.body_started) {
    return os::Error::io(fmt::format(fmt::runtime(kHeaderTooLarge), CURL_MAX_HTTP_HEADER >> 10));
  }
  std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  return os::Error::io(redact(std::move(text), request));
}

void configure(CURL* handle, const HttpClientOptions& options, const HttpRequest& request) {
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kAllowedSchemes);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedSchemes);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(options.max_redirects));
  curl_easy_setopt(handle, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(options.max_body_bytes));
  // Signals cannot interrupt name look-ups on a pool thread; the threaded resolver needs none.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  configure_proxy(handle, request.url);
  configure_trust(handle);
  configure_method(handle, request);
}

// A download's view of the exchange: which head is the final reply's, and the body under its
// limit.
struct DownloadState {
  std::uint64_t max_body_bytes = 0;
  // The head being received: its status and whether it names a redirect target.
  std::uint16_t head_status = 0;
  bool head_redirects = false;
  std::optional<std::uint16_t> final_status;
  std::string body;
  bool exceeded = false;
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// libcurl hands over every head it receives, line by line: interim (1xx) replies, the redirects
// it follows (3xx with a Location) and the final reply. A head ends with an empty line.
size_t on_download_header(char* data, size_t size, size_t count, void* target) {
  auto& state = *static_cast<DownloadState*>(target);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    const auto space = line.find(' ');
    unsigned status = 0;
    for (std::size_t i = space == std::string_view::npos ? line.size() : space + 1;
         i < line.size() && line[i] >= '0' && line[i] <= '9' && status < 1000; ++i) {
      status = status * 10 + static_cast<unsigned>(line[i] - '0');
    }
    state.head_status = static_cast<std::uint16_t>(status);
    state.head_redirects = false;
  } else if (starts_with_ignoring_case(line, "location:")) {
    state.head_redirects = !is_blank(line.substr(9));
  } else if (is_blank(line) && state.head_status >= 200) {
    const bool redirect =
        state.head_status >= 300 && state.head_status < 400 && state.head_redirects;
    if (!redirect) state.final_status = state.head_status;
  }
  return size * count;
}

size_t on_download_body(char* data, size_t size, size_t count, void* target) {
  auto& state = *static_cast<DownloadState*>(target);
  const size_t length = size * count;
  // Returning less than was given ends the exchange with a write error.
  if (!state.final_status.has_value() || *state.final_status < 200 || *state.final_status > 299) {
    return 0;
  }
  if (length > state.max_body_bytes - state.body.size()) {
    state.exceeded = true;
    return 0;
  }
  state.body.append(data, length);
  return length;
}

}  // namespace

os::Result<void> check_client_available() {
  ensure_global_init();
  EasyPtr handle(curl_easy_init());
  if (handle == nullptr) return os::Error::internal(std::string(kClientUnavailable));
  return {};
}

os::Result<HttpResponse> perform_blocking(const HttpClientOptions& options,
                                          const HttpRequest& request) {
  ensure_global_init();
  EasyPtr handle(curl_easy_init());
  if (handle == nullptr) return os::Error::internal(std::string(kClientUnavailable));
  configure(handle.get(), options, request);
  SlistPtr headers = header_list(request);
  curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
  HttpResponse response;
  Reception reception{.body = response.body, .limit = options.max_body_bytes};
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &reception);
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle.get(), CURLOPT_ERRORBUFFER, detail);

  const CURLcode code = curl_easy_perform(handle.get());
  if (code != CURLE_OK) return transport_failure(code, detail, request, reception);
  long status = 0;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<std::uint16_t>(status);
  return response;
}

HttpDownload download_blocking(const HttpClientOptions& options, const HttpRequest& request,
                               std::uint64_t max_body_bytes) {
  ensure_global_init();
  HttpDownload download;
  EasyPtr handle(curl_easy_init());
  if (handle == nullptr) {
    download.failure = os::Error::internal(std::string(kClientUnavailable));
    return download;
  }
  configure(handle.get(), options, request);
  SlistPtr headers = header_list(request);
  curl_easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
  // A proxy's answer to CONNECT is no head of the reply.
  curl_easy_setopt(handle.get(), CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  DownloadState state;
  state.max_body_bytes = max_body_bytes;
  curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, &on_download_header);
  curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &on_download_body);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &state);
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle.get(), CURLOPT_ERRORBUFFER, detail);

  const CURLcode code = curl_easy_perform(handle.get());
  download.status = state.final_status;
  download.body = std::move(state.body);
  if (state.exceeded) {
    download.failure = os::Error::io(fmt::format(fmt::runtime(kResponseTooLarge), max_body_bytes));
  } else if (code != CURLE_OK) {
    // The download's own limit is checked above; the reception only tells whether the body began.
    std::string unused;
    const Reception seen{
        .body = unused, .limit = max_body_bytes, .body_started = !download.body.empty()};
    download.failure = transport_failure(code, detail, request, seen);
  }
  return download;
}

boost::asio::awaitable<os::Result<HttpResponse>> perform(HttpClientOptions options,
                                                         HttpRequest request) {
  // Not a coroutine itself: g++ 12.2 destroys a lambda's captures twice when the lambda is built
  // inside a co_await expression of a coroutine. Can become one once the compiler no longer does.
  return shell::runtime::run_blocking([options = std::move(options), request = std::move(request)] {
    return perform_blocking(options, request);
  });
}

boost::asio::awaitable<HttpDownload> download(HttpClientOptions options, HttpRequest request,
                                              std::uint64_t max_body_bytes) {
  // Not a coroutine itself, for the same reason as perform.
  return shell::runtime::run_blocking(
      [options = std::move(options), request = std::move(request), max_body_bytes] {
        return download_blocking(options, request, max_body_bytes);
      });
}

}  // namespace kestrovale::app::gateway
