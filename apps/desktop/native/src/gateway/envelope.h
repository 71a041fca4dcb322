// The gateway's reply envelope {success, data, error {message}} and its three readers, which turn
// a reply's status and body into the command's result or into one error text:
//   "Unexpected response shape (HTTP <status>)" for a body that does not read as the envelope
//   (or, for read_envelope_value, as JSON), the gateway's error.message, or "HTTP <status>".
// Records inside the envelope are read with the argument reader's rules: unlisted keys are
// ignored; a missing required key, a wrong type, a repeated key or anything after the closing
// brace makes the whole body unreadable.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "os/result.h"
#include "src/args.h"

namespace kestrovale::app::gateway {

struct ApiErrorBody {
  std::string message;
};

template <class T>
struct ApiEnvelope {
  bool success = false;
  std::optional<T> data;  // a missing or null `data` is absent
  std::optional<ApiErrorBody> error;
};

// "Unexpected response shape (HTTP <status>)".
os::Error unexpected_shape(std::uint16_t status);
// The gateway's message when it gave one, else "HTTP <status>".
os::Error refusal(std::uint16_t status, const std::optional<ApiErrorBody>& error);

bool is_success_status(std::uint16_t status);

// The envelope's `data` read as T: the body must read as the envelope whatever the status; a 2xx
// status with `success` true and `data` present gives the data, one without `data` the
// unexpected-shape text; anything else is a refusal.
template <class T>
os::Result<T> read_envelope_data(std::uint16_t status, std::string_view body);

// As read_envelope_data with `data` read as any JSON value and dropped: success needs no `data`.
os::Result<void> expect_envelope_success(std::uint16_t status, std::string_view body);

// The whole body as one JSON value, envelope and all, the keys of its objects in the order they
// came. A status outside 200-299 is "HTTP <status>" without looking at the body.
os::Result<nlohmann::ordered_json> read_envelope_value(std::uint16_t status, std::string_view body);

// As expect_envelope_success, but a 2xx reply whose body is empty or only white space is a
// success too (a delete answered 204 carries no envelope).
os::Result<void> expect_envelope_success_or_empty(std::uint16_t status, std::string_view body);

// For the replies that carry no envelope: the body read as T itself. A status outside 200-299 is
// "HTTP <status>" without looking at the body; a body that does not read as T is the
// unexpected-shape text.
template <class T>
os::Result<T> read_bare_reply(std::uint16_t status, std::string_view body);

}  // namespace kestrovale::app::gateway

namespace kestrovale::app::args {

template <>
struct Record<gateway::ApiErrorBody> {
  static constexpr std::string_view kName = "ApiErrorBody";
  static constexpr auto fields() {
    return std::make_tuple(field("message", &gateway::ApiErrorBody::message));
  }
};

template <class T>
struct Record<gateway::ApiEnvelope<T>> {
  static constexpr std::string_view kName = "ApiEnvelope";
  static constexpr auto fields() {
    return std::make_tuple(field("success", &gateway::ApiEnvelope<T>::success),
                           field("data", &gateway::ApiEnvelope<T>::data),
                           field("error", &gateway::ApiEnvelope<T>::error));
  }
};

}  // namespace kestrovale::app::args

namespace kestrovale::app::gateway {

template <class T>
os::Result<T> read_envelope_data(std::uint16_t status, std::string_view body) {
  auto envelope = args::read_json_text<ApiEnvelope<T>>(body);
  if (!envelope.has_value()) return unexpected_shape(status);
  if (!is_success_status(status) || !envelope->success) return refusal(status, envelope->error);
  if (!envelope->data.has_value()) return unexpected_shape(status);
  return std::move(*envelope->data);
}

template <class T>
os::Result<T> read_bare_reply(std::uint16_t status, std::string_view body) {
  if (!is_success_status(status)) return refusal(status, std::nullopt);
  auto record = args::read_json_text<T>(body);
  if (!record.has_value()) return unexpected_shape(status);
  return record;
}

}  // namespace kestrovale::app::gateway
