#include "shell/plugins/plugin_args.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "shell/json_description.h"

namespace kestrovale::shell::plugin_args {
namespace {

constexpr std::string_view kInvalidArgs = "invalid args `{}` for command `{}`: {}";
constexpr std::string_view kMissingKey = "command {} missing required key {}";
constexpr std::string_view kInvalidType = "invalid type: {}, expected {}";

// Parsed page JSON holds non-negative integers as unsigned; values built in code may be signed.
std::optional<std::uint64_t> non_negative(const nlohmann::ordered_json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

const nlohmann::ordered_json* find(const ShellCall& call, std::string_view key) {
  if (!call.args.is_object()) return nullptr;
  auto found = call.args.find(key);
  return found == call.args.end() ? nullptr : &*found;
}

os::Error missing(const ShellCall& call, std::string_view key) {
  return invalid(call, key, fmt::format(fmt::runtime(kMissingKey), call.command, key));
}

}  // namespace

std::string invalid_type(const nlohmann::ordered_json& found, std::string_view expected) {
  return fmt::format(fmt::runtime(kInvalidType), describe_json_value(found), expected);
}

os::Error invalid(const ShellCall& call, std::string_view key, std::string_view reason) {
  return os::Error::invalid(fmt::format(fmt::runtime(kInvalidArgs), key, call.command, reason));
}

void reply(const ShellCall& call, os::Result<nlohmann::ordered_json> answer) {
  if (answer.has_value()) {
    call.responder->resolve(std::move(answer).value());
  } else {
    call.responder->reject(std::move(answer).error().text);
  }
}

os::Result<std::string> string(const ShellCall& call, std::string_view key) {
  const nlohmann::ordered_json* found = find(call, key);
  if (found == nullptr || found->is_null()) return missing(call, key);
  if (!found->is_string()) return invalid(call, key, invalid_type(*found, "a string"));
  return found->get<std::string>();
}

os::Result<std::optional<std::string>> optional_string(const ShellCall& call,
                                                       std::string_view key) {
  const nlohmann::ordered_json* found = find(call, key);
  if (found == nullptr || found->is_null()) return std::optional<std::string>();
  if (!found->is_string()) return invalid(call, key, invalid_type(*found, "a string"));
  return std::optional<std::string>(found->get<std::string>());
}

os::Result<std::optional<bool>> optional_bool(const ShellCall& call, std::string_view key) {
  const nlohmann::ordered_json* found = find(call, key);
  if (found == nullptr || found->is_null()) return std::optional<bool>();
  if (!found->is_boolean()) return invalid(call, key, invalid_type(*found, "a boolean"));
  return std::optional<bool>(found->get<bool>());
}

os::Result<std::uint64_t> unsigned_integer(const ShellCall& call, std::string_view key) {
  const nlohmann::ordered_json* found = find(call, key);
  if (found == nullptr || found->is_null()) return missing(call, key);
  auto number = non_negative(*found);
  if (!number.has_value()) return invalid(call, key, invalid_type(*found, "u64"));
  return *number;
}

os::Result<nlohmann::ordered_json> value(const ShellCall& call, std::string_view key) {
  const nlohmann::ordered_json* found = find(call, key);
  if (found == nullptr) return missing(call, key);
  return *found;
}

os::Result<nlohmann::ordered_json> optional_object(const ShellCall& call, std::string_view key) {
  const nlohmann::ordered_json* found = find(call, key);
  if (found == nullptr || found->is_null()) return nlohmann::ordered_json::object();
  if (!found->is_object()) return invalid(call, key, invalid_type(*found, "a map"));
  return *found;
}

os::Result<std::vector<std::uint8_t>> bytes(const ShellCall& call, std::string_view key) {
  const nlohmann::ordered_json* found = find(call, key);
  if (found == nullptr || found->is_null()) return missing(call, key);
  if (found->is_string()) {
    const auto& text = found->get_ref<const std::string&>();
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  if (!found->is_array()) return invalid(call, key, invalid_type(*found, "a string or bytes"));
  std::vector<std::uint8_t> out;
  out.reserve(found->size());
  for (const auto& item : *found) {
    auto number = non_negative(item);
    if (!number.has_value() || *number > 255) return invalid(call, key, invalid_type(item, "u8"));
    out.push_back(static_cast<std::uint8_t>(*number));
  }
  return out;
}

}  // namespace kestrovale::shell::plugin_args
