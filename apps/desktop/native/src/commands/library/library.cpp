/*
 * Forwards one library call from the app to the gateway and turns the reply into a command result.
 * The arguments are decoded by field name, checked and built into a request, sent with this
 * command's own client settings, and the reply is then unwrapped. Each stage returns its error at
 * once, so a request refused by the checks causes no network traffic. The access token is attached
 * only after both path checks have passed.
 */
#include "src/commands/library/library.h"

#include <fmt/format.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "os/ascii.h"
#include "os/utf8.h"
#include "src/command_router.h"
#include "src/commands/library/library_internal.h"
#include "src/gateway/envelope.h"
#include "src/gateway/http_client.h"

namespace kestrovale::app::commands::library {

struct LibraryRequest {
  std::string gateway_url;
  std::string method;
  std::string path;
  std::string access_token;
  // Absent and null both send no body.
  std::optional<nlohmann::ordered_json> body;
};

}  // namespace kestrovale::app::commands::library

namespace kestrovale::app::args {

// Ties the camel-case keys of the incoming JSON to the struct's members. The specialization must
// be visible before library_request asks for a LibraryRequest argument.
template <>
struct Record<commands::library::LibraryRequest> {
  static constexpr std::string_view kName = "LibraryRequest";
  static constexpr auto fields() {
    using T = commands::library::LibraryRequest;
    return std::make_tuple(field("gatewayUrl", &T::gateway_url), field("method", &T::method),
                           field("path", &T::path), field("accessToken", &T::access_token),
                           field("body", &T::body));
  }
};

}  // namespace kestrovale::app::args

namespace kestrovale::app::commands::library {
namespace {

namespace asio = boost::asio;
using json = nlohmann::ordered_json;

constexpr std::string_view kUnsupportedMethod = "Unsupported library request method";
constexpr std::string_view kUnsupportedPath = "Unsupported library request path";
constexpr std::string_view kInvalidGatewayUrl = "Invalid Gateway URL";
constexpr std::string_view kSchemeNotHttp = "Gateway URL must use http or https";
constexpr std::string_view kClientFailed = "Could not create HTTP client: {}";

// This command's own client settings; the account commands send another user agent.
constexpr std::string_view kUserAgent = "KestrovaleDesktop/0.1.0";
constexpr std::chrono::milliseconds kConnectTimeout{10'000};
constexpr std::chrono::milliseconds kTotalTimeout{20'000};

constexpr std::string_view kLibraryPrefix = "/api/library";
constexpr std::string_view kJsonContentType = "application/json";

// Tolerates case and surrounding spaces, so " get " is read as GET. Other methods, PUT and PATCH
// among them, give nullopt and are refused by prepare.
std::optional<gateway::HttpMethod> read_method(std::string_view text) {
  const std::string method = os::ascii_upper(os::trim_unicode_whitespace(text));
  if (method == "GET") return gateway::HttpMethod::Get;
  if (method == "POST") return gateway::HttpMethod::Post;
  if (method == "DELETE") return gateway::HttpMethod::Delete;
  return std::nullopt;
}

// Expects base_path without a trailing slash, as prepare supplies it. After the prefix the path
// must end or go on with a slash: "/api/library" and "/api/library/items" pass, while
// "/api/libraryx" and "/api/library?x=1" do not.
bool is_library_path(std::string_view path, std::string_view base_path) {
  if (!path.starts_with(base_path)) return false;
  path.remove_prefix(base_path.size());
  if (!path.starts_with(kLibraryPrefix)) return false;
  path.remove_prefix(kLibraryPrefix.size());
  return path.empty() || path.starts_with('/');
}

// The request the call describes, or the first of its refusals; nothing is sent before this
// passes. The path is checked twice: as written, and as the address resolves it, since
// "/api/library/../x" passes the first test but would carry the token to any path of the gateway.
os::Result<gateway::HttpRequest> prepare(const LibraryRequest& args) {
  const auto method = read_method(args.method);
  if (!method.has_value()) return os::Error::invalid(std::string(kUnsupportedMethod));
  if (!is_library_path(args.path, "")) return os::Error::invalid(std::string(kUnsupportedPath));

  // Trailing slashes go because the path brings its own leading one; "/gw/" joined with
  // "/api/library" would otherwise hold a double slash and fail the second path check.
  std::string_view base = os::trim_unicode_whitespace(args.gateway_url);
  while (base.ends_with('/')) base.remove_suffix(1);
  const auto url = parse_web_url(std::string(base) + args.path);
  if (!url.has_value()) return os::Error::invalid(std::string(kInvalidGatewayUrl));
  if (url->scheme != "http" && url->scheme != "https") {
    return os::Error::invalid(std::string(kSchemeNotHttp));
  }
  // The base is parsed by itself to learn its resolved path, so that a gateway below a prefix
  // works. With a base path of "/gw", the full path "/gw/api/library/items" passes, while
  // "/api/library/../x" resolves to "/gw/api/x" and is refused.
  const auto base_url = parse_web_url(base);
  if (!base_url.has_value()) return os::Error::invalid(std::string(kInvalidGatewayUrl));
  std::string_view base_path = base_url->path;
  while (base_path.ends_with('/')) base_path.remove_suffix(1);
  if (!is_library_path(url->path, base_path)) {
    return os::Error::invalid(std::string(kUnsupportedPath));
  }

  gateway::HttpRequest request;
  request.method = *method;
  // Sends the resolved address that was just checked, not the text as written, so the check and
  // the request cannot disagree about the target.
  request.url = url->href;
  request.headers.emplace_back("Authorization", "Bearer " + args.access_token);
  // The method plays no part here: a GET or DELETE that comes with a body sends it too.
  if (args.body.has_value()) {
    request.headers.emplace_back("Content-Type", std::string(kJsonContentType));
    request.body = args.body->dump();
  } else if (*method == gateway::HttpMethod::Post) {
    // A header without a value keeps the HTTP client from labelling the empty POST as a form.
    request.headers.emplace_back("Content-Type", "");
  }
  return request;
}

gateway::HttpClientOptions client_options() {
  return gateway::HttpClientOptions{
      .user_agent = std::string(kUserAgent),
      .connect_timeout = kConnectTimeout,
      .total_timeout = kTotalTimeout,
  };
}

// error.message when the body carries one as a string.
std::optional<gateway::ApiErrorBody> error_message(const json& body) {
  // Each level is tested before it is read, so an unexpected shape gives nullopt instead of an
  // exception, and the refusal is then built without a message.
  if (!body.is_object()) return std::nullopt;
  const auto error = body.find("error");
  if (error == body.end() || !error->is_object()) return std::nullopt;
  const auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return std::nullopt;
  return gateway::ApiErrorBody{message->get<std::string>()};
}

// Unlike the account commands' readers, a 2xx reply that is no envelope passes unchanged and a
// successful envelope without data answers null.
CommandResult read_reply(std::uint16_t status, std::string_view text) {
  // Parsing comes before the status test, so a reply that is not JSON, such as an HTML error page,
  // is reported as an unexpected shape even when its status is an error.
  auto parsed = args::parse_json_as_sent(text);
  if (!parsed.has_value()) return gateway::unexpected_shape(status);
  json body = std::move(parsed).value();
  // The status outranks the envelope: a body with "success": true is still a refusal when the
  // status is not a success.
  if (!gateway::is_success_status(status)) return gateway::refusal(status, error_message(body));
  const auto success = body.is_object() ? body.find("success") : body.end();
  // A list, an object without "success" and one whose "success" is not a boolean all count as
  // plain replies. So [1,2] comes back whole, while {"success":true,"data":[1,2]} comes back as
  // [1,2].
  if (success == body.end() || !success->is_boolean()) return body;
  if (!success->get<bool>()) return gateway::refusal(status, error_message(body));
  const auto data = body.find("data");
  return data == body.end() ? json(nullptr) : std::move(*data);
}

asio::awaitable<CommandResult> library_request(Call call) {
  auto args = call.arg<LibraryRequest>("args");
  if (!args.has_value()) co_return args.error();
  auto request = prepare(*args);
  if (!request.has_value()) co_return request.error();
  auto reply = co_await gateway::perform(client_options(), std::move(request).value());
  if (!reply.has_value()) {
    // Only the Internal kind gets the client-creation prefix; other transport errors keep their
    // own kind and text.
    if (reply.error().kind == os::ErrorKind::Internal) {
      co_return os::Error::internal(fmt::format(fmt::runtime(kClientFailed), reply.error().text));
    }
    co_return reply.error();
  }
  co_return read_reply(reply->status, reply->body);
}

}  // namespace

void register_library_commands(Router& router) {
  router.add_task("library_request", &library_request);
}

}  // namespace kestrovale::app::commands::library
