/*
 * Turns a reply's HTTP status and body into a plain success, a JSON value or one error. Envelope
 * bodies are parsed before the status is judged, so that a failed reply can still supply the
 * gateway's own message; the whole-body reader judges the status first.
 */
#include "src/gateway/envelope.h"

#include <fmt/format.h>

#include "os/utf8.h"

namespace kestrovale::app::gateway {
namespace {

constexpr std::string_view kUnexpectedShape = "Unexpected response shape (HTTP {})";
constexpr std::string_view kHttpStatus = "HTTP {}";

}  // namespace

os::Error unexpected_shape(std::uint16_t status) {
  return os::Error::invalid(fmt::format(fmt::runtime(kUnexpectedShape), status));
}

os::Error refusal(std::uint16_t status, const std::optional<ApiErrorBody>& error) {
  if (error.has_value()) return os::Error::io(error->message);
  return os::Error::io(fmt::format(fmt::runtime(kHttpStatus), status));
}

bool is_success_status(std::uint16_t status) { return status >= 200 && status <= 299; }

os::Result<void> expect_envelope_success(std::uint16_t status, std::string_view body) {
  auto envelope = args::read_json_text<ApiEnvelope<nlohmann::ordered_json>>(body);
  if (!envelope.has_value()) return unexpected_shape(status);
  // Both must hold: a 200 with success false and no error object is refused as "HTTP 200".
  if (!is_success_status(status) || !envelope->success) return refusal(status, envelope->error);
  return {};
}

os::Result<void> expect_envelope_success_or_empty(std::uint16_t status, std::string_view body) {
  // A blank body with a failed status goes on to the parse, so an empty 502 ends as the
  // unexpected-shape error, not as "HTTP 502".
  if (is_success_status(status) && os::trim_unicode_whitespace(body).empty()) return {};
  return expect_envelope_success(status, body);
}

os::Result<nlohmann::ordered_json> read_envelope_value(std::uint16_t status,
                                                       std::string_view body) {
  if (!is_success_status(status)) return refusal(status, std::nullopt);
  // Passed on as the gateway wrote it; a repeated key keeps its first place and its last value.
  auto value = args::parse_json_as_sent(body);
  if (!value.has_value()) return unexpected_shape(status);
  return value;
}

}  // namespace kestrovale::app::gateway
