/*
 * Turns calls from the page into gateway requests and shapes the replies into JSON answers. A
 * command reads its target (address and token) first, then its own arguments, and hands a request
 * to exchange together with a ReplyReader that makes the answer from status and body. For typed
 * replies the reader fills a record through its args::Record field list and to_json writes it out
 * again, so the page gets the record's fields and nothing else from the reply. A failure at any
 * step returns early as the command's error, and commands share no state.
 */
#include "src/commands/auth/gateway_data.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/utf8.h"
#include "src/command_router.h"
#include "src/gateway/envelope.h"
#include "src/gateway/gateway_call.h"
#include "src/gateway/gateway_client.h"

namespace kestrovale::app::commands::gateway_data {

// An absent category stays distinct from an empty one through the whole path: absent is answered
// as null, an empty string as "".
struct DesktopProviderModelEntry {
  std::string value;
  std::string label;
  std::optional<std::string> category;
};

struct DesktopProviderInfo {
  std::string provider;
  std::string display_name;
  bool is_enabled = false;
  std::string default_model;
  std::vector<DesktopProviderModelEntry> models;
};

struct DesktopProvidersResponse {
  std::vector<DesktopProviderInfo> providers;
};

// The optional members are independent of each other. A present false in default_for_provider is
// still written, so the page can tell "not the default" from "not stated".
struct DesktopCatalogModelEntry {
  std::string id;
  std::string name;
  std::optional<std::uint32_t> context_window;
  std::optional<bool> default_for_provider;
};

// The three flags and unavailable_reason pass through as read. Nothing here derives one from
// another or checks that they agree.
struct DesktopCatalogProviderEntry {
  std::string provider;
  std::string display_name;
  bool globally_enabled = false;
  bool user_configured = false;
  bool client_supported = false;
  std::optional<std::string> unavailable_reason;
  std::vector<DesktopCatalogModelEntry> models;
};

// client_role is what the reply states, not a copy of the role that models_catalog sent.
struct DesktopProviderCatalogSnapshot {
  std::string client_role;
  std::string default_provider;
  std::string default_model;
  std::vector<DesktopCatalogProviderEntry> providers;
};

// The answer of both ai_preferences and update_model_selection. Each member may be absent on its
// own; with none set the answer is {}.
struct DesktopAIPreferences {
  std::optional<std::string> ai_provider;
  std::optional<std::string> ai_model;
  std::optional<std::string> usage_mode;
};

// The time fields stay text and are neither parsed nor checked. A field of the reply that has no
// member here does not reach the page.
struct DesktopApiKeyEntry {
  std::string provider;
  std::optional<std::string> masked;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
};

struct DesktopApiKeysResponse {
  std::vector<DesktopApiKeyEntry> api_keys;
};

}  // namespace kestrovale::app::commands::gateway_data

namespace kestrovale::app::args {

namespace data = commands::gateway_data;

// The Record specializations tie JSON keys to members for reading replies. The to_json overloads
// below spell the same keys again for writing, so a renamed key must be changed in both places.
// C++ also requires each specialization to be declared before the first use that would instantiate
// it, which is why they stand above the readers.
template <>
struct Record<data::DesktopProviderModelEntry> {
  static constexpr std::string_view kName = "DesktopProviderModelEntry";
  static constexpr auto fields() {
    using T = data::DesktopProviderModelEntry;
    return std::make_tuple(field("value", &T::value), field("label", &T::label),
                           field("category", &T::category));
  }
};

// models is a vector of records, so reading this one relies on the DesktopProviderModelEntry
// specialization as well.
template <>
struct Record<data::DesktopProviderInfo> {
  static constexpr std::string_view kName = "DesktopProviderInfo";
  static constexpr auto fields() {
    using T = data::DesktopProviderInfo;
    return std::make_tuple(field("provider", &T::provider), field("displayName", &T::display_name),
                           field("isEnabled", &T::is_enabled),
                           field("defaultModel", &T::default_model), field("models", &T::models));
  }
};

// The reply is an object with the list under one key, not a bare list, and the answer keeps that
// shape.
template <>
struct Record<data::DesktopProvidersResponse> {
  static constexpr std::string_view kName = "DesktopProvidersResponse";
  static constexpr auto fields() {
    return std::make_tuple(field("providers", &data::DesktopProvidersResponse::providers));
  }
};

template <>
struct Record<data::DesktopCatalogModelEntry> {
  static constexpr std::string_view kName = "DesktopCatalogModelEntry";
  static constexpr auto fields() {
    using T = data::DesktopCatalogModelEntry;
    return std::make_tuple(field("id", &T::id), field("name", &T::name),
                           field("contextWindow", &T::context_window),
                           field("defaultForProvider", &T::default_for_provider));
  }
};

// The key order here is the order to_json follows, with unavailableReason before models.
template <>
struct Record<data::DesktopCatalogProviderEntry> {
  static constexpr std::string_view kName = "DesktopCatalogProviderEntry";
  static constexpr auto fields() {
    using T = data::DesktopCatalogProviderEntry;
    return std::make_tuple(field("provider", &T::provider), field("displayName", &T::display_name),
                           field("globallyEnabled", &T::globally_enabled),
                           field("userConfigured", &T::user_configured),
                           field("clientSupported", &T::client_supported),
                           field("unavailableReason", &T::unavailable_reason),
                           field("models", &T::models));
  }
};

template <>
struct Record<data::DesktopProviderCatalogSnapshot> {
  static constexpr std::string_view kName = "DesktopProviderCatalogSnapshot";
  static constexpr auto fields() {
    using T = data::DesktopProviderCatalogSnapshot;
    return std::make_tuple(
        field("clientRole", &T::client_role), field("defaultProvider", &T::default_provider),
        field("defaultModel", &T::default_model), field("providers", &T::providers));
  }
};

template <>
struct Record<data::DesktopAIPreferences> {
  static constexpr std::string_view kName = "DesktopAIPreferences";
  static constexpr auto fields() {
    using T = data::DesktopAIPreferences;
    return std::make_tuple(field("aiProvider", &T::ai_provider), field("aiModel", &T::ai_model),
                           field("usageMode", &T::usage_mode));
  }
};

template <>
struct Record<data::DesktopApiKeyEntry> {
  static constexpr std::string_view kName = "DesktopApiKeyEntry";
  static constexpr auto fields() {
    using T = data::DesktopApiKeyEntry;
    return std::make_tuple(field("provider", &T::provider), field("masked", &T::masked),
                           field("createdAt", &T::created_at), field("updatedAt", &T::updated_at));
  }
};

// As with the providers, the list sits under one key, and each entry is read through the
// DesktopApiKeyEntry specialization.
template <>
struct Record<data::DesktopApiKeysResponse> {
  static constexpr std::string_view kName = "DesktopApiKeysResponse";
  static constexpr auto fields() {
    return std::make_tuple(field("apiKeys", &data::DesktopApiKeysResponse::api_keys));
  }
};

}  // namespace kestrovale::app::args

namespace kestrovale::app::commands::gateway_data {
namespace {

namespace asio = boost::asio;
using gateway::GatewayCall;
using gateway::GatewayRequest;
using json = nlohmann::ordered_json;
using nlohmann::ordered_json;

// The paths hold no host; the address comes from the GatewayCall. Those with a {} are completed by
// fmt at run time with a number or with percent-encoded text, one argument each.
constexpr std::string_view kProvidersPath = "/api/models/providers";
constexpr std::string_view kCatalogPath = "/api/models/catalog?clientRole={}";
// Preferences are read and written at different paths: the GET uses this one, both PUT commands
// use the shorter one below.
constexpr std::string_view kAiPreferencesPath = "/api/user/preferences/ai";
constexpr std::string_view kPreferencesPath = "/api/user/preferences";
constexpr std::string_view kApiKeysPath = "/api/user/api-keys";
// The page number is fixed at 1, so together with kMaxPageSize a call asks for at most the first
// 100 conversations.
constexpr std::string_view kConversationsPath = "/api/chat/conversations?page=1&limit={}";
constexpr std::string_view kOwnerSurfaceParameter = "&ownerSurface={}";
constexpr std::string_view kConversationPath = "/api/chat/conversations/{}";
constexpr std::string_view kUsageSummaryPath = "/api/usage/summary";
constexpr std::string_view kBillingPortalPath = "/api/billing/portal";

constexpr std::string_view kDefaultClientRole = "desktop_app";
constexpr std::uint32_t kDefaultPageSize = 50;
constexpr std::uint32_t kMaxPageSize = 100;

// ---------------------------------------------------------------------------------------------
// Answers: keys in the records' order, absent optional fields left out (a provider model's
// missing category is written as null, which the page tells apart from a category).

template <class T>
void put_present(json& out, const char* key, const std::optional<T>& value) {
  // Tests presence, not truth: a present false, 0 or empty string is still written.
  if (value.has_value()) out[key] = *value;
}

// Declared ahead of its definition because the overloads for nested records call it.
template <class T>
json list_json(const std::vector<T>& items);

// Data passed on as it came.
json to_json(const json& value) { return value; }

json to_json(const DesktopProviderModelEntry& e) {
  // Both arms are made json so that the conditional has one type. This is the one optional member
  // that does not go through put_present.
  const json category = e.category.has_value() ? json(*e.category) : json(nullptr);
  return {{"value", e.value}, {"label", e.label}, {"category", category}};
}

json to_json(const DesktopProviderInfo& p) {
  return {{"provider", p.provider},
          {"displayName", p.display_name},
          {"isEnabled", p.is_enabled},
          {"defaultModel", p.default_model},
          {"models", list_json(p.models)}};
}

// The braces build an object with a single key, whose value is an array even when there are no
// providers.
json to_json(const DesktopProvidersResponse& r) { return {{"providers", list_json(r.providers)}}; }

json to_json(const DesktopCatalogModelEntry& m) {
  // The required keys come first, then each optional one that is present. A model with neither
  // gives just {"id": ..., "name": ...}.
  json out = {{"id", m.id}, {"name", m.name}};
  put_present(out, "contextWindow", m.context_window);
  put_present(out, "defaultForProvider", m.default_for_provider);
  return out;
}

json to_json(const DesktopCatalogProviderEntry& p) {
  json out = {{"provider", p.provider},
              {"displayName", p.display_name},
              {"globallyEnabled", p.globally_enabled},
              {"userConfigured", p.user_configured},
              {"clientSupported", p.client_supported}};
  put_present(out, "unavailableReason", p.unavailable_reason);
  // Added after the optional key, not in the braces above, because ordered_json keeps insertion
  // order and models is the last field.
  out["models"] = list_json(p.models);
  return out;
}

json to_json(const DesktopProviderCatalogSnapshot& s) {
  return {{"clientRole", s.client_role},
          {"defaultProvider", s.default_provider},
          {"defaultModel", s.default_model},
          {"providers", list_json(s.providers)}};
}

json to_json(const DesktopAIPreferences& p) {
  // Starts as an explicit object; a default json would stay null when no preference is set.
  json out = json::object();
  put_present(out, "aiProvider", p.ai_provider);
  put_present(out, "aiModel", p.ai_model);
  put_present(out, "usageMode", p.usage_mode);
  return out;
}

json to_json(const DesktopApiKeyEntry& k) {
  json out = {{"provider", k.provider}};
  put_present(out, "masked", k.masked);
  put_present(out, "createdAt", k.created_at);
  put_present(out, "updatedAt", k.updated_at);
  return out;
}

json to_json(const DesktopApiKeysResponse& r) { return {{"apiKeys", list_json(r.api_keys)}}; }

// Must stay below all the to_json overloads. Ordinary name lookup in a template sees only what is
// declared above its definition, and argument-dependent lookup does not reach into the unnamed
// namespace. An overload for a new record therefore belongs above this line.
template <class T>
json list_json(const std::vector<T>& items) {
  // An empty vector must give [], where a default json would give null.
  json out = json::array();
  for (const T& item : items) out.push_back(to_json(item));
  return out;
}

// ---------------------------------------------------------------------------------------------
// Reply readers, each turning a reply's status and body into the command's answer.

using ReplyReader = CommandResult (*)(std::uint16_t status, std::string_view body);

// For replies read without an envelope, which are the two model commands. The reader has to match
// the endpoint: preferences, API keys and conversations go through answer_data instead.
template <class T>
CommandResult answer_bare(std::uint16_t status, std::string_view body) {
  auto record = gateway::read_bare_reply<T>(status, body);
  if (!record.has_value()) return record.error();
  return to_json(*record);
}

// T may be a record or plain json. With a record the answer is cut down to its fields; with json,
// as in chat_conversations, the data passes through whole.
template <class T>
CommandResult answer_data(std::uint16_t status, std::string_view body) {
  auto data = gateway::read_envelope_data<T>(status, body);
  if (!data.has_value()) return data.error();
  return to_json(*data);
}

// For a write whose success has nothing to tell the page: once the check passes, the body is
// dropped and the answer is null.
CommandResult answer_accepted(std::uint16_t status, std::string_view body) {
  auto accepted = gateway::expect_envelope_success(status, body);
  if (!accepted.has_value()) return accepted.error();
  return json(nullptr);
}

// Answers like answer_accepted but goes through a different check, and serves only the delete
// command. The two are not interchangeable.
CommandResult answer_deleted(std::uint16_t status, std::string_view body) {
  auto deleted = gateway::expect_envelope_success_or_empty(status, body);
  if (!deleted.has_value()) return deleted.error();
  return json(nullptr);
}

// No record is applied, so the shape of the usage and billing answers is not checked against any
// field list here.
CommandResult answer_body(std::uint16_t status, std::string_view body) {
  return gateway::read_envelope_value(status, body);
}

// ---------------------------------------------------------------------------------------------
// The steps every command shares.

// Every data command takes the gateway and a bearer token.
os::Result<GatewayCall> read_target(const Call& call) {
  return gateway::read_gateway_call(call, gateway::AccessToken::Required);
}

// Sends one request with a client of its own and reads the reply with `read`. A failure to send
// or to read the body is the command's failure.
asio::awaitable<CommandResult> exchange(GatewayCall target, GatewayRequest request,
                                        ReplyReader read) {
  // target and request were taken by value, so they live in this coroutine's frame and stay valid
  // while it is suspended here, whatever the caller does with its own.
  auto reply = co_await target.send(std::move(request));
  if (!reply.has_value()) co_return reply.error();
  // The HTTP status is not judged in this function. A reply with an error status still counts as a
  // reply, and the reader decides what it means.
  co_return read(reply->status, reply->body);
}

// A command that is one GET of a fixed path.
asio::awaitable<CommandResult> get_fixed(Call call, std::string_view path, ReplyReader read) {
  // path is only a view, held across suspensions, so callers must pass text that outlives the
  // coroutine. The constants above have static storage and do.
  auto target = read_target(call);
  if (!target.has_value()) co_return target.error();
  co_return co_await exchange(std::move(target).value(), GatewayRequest::get(std::string(path)),
                              read);
}

// Takes a target that was already read, so update_model_selection can use it as its second step
// without going back to the call's arguments.
asio::awaitable<CommandResult> fetch_ai_preferences(GatewayCall target) {
  co_return co_await exchange(std::move(target),
                              GatewayRequest::get(std::string(kAiPreferencesPath)),
                              &answer_data<DesktopAIPreferences>);
}

// ---------------------------------------------------------------------------------------------
// The commands.

asio::awaitable<CommandResult> models_providers(Call call) {
  co_return co_await get_fixed(std::move(call), kProvidersPath,
                               &answer_bare<DesktopProvidersResponse>);
}

// With no clientRole the path is "/api/models/catalog?clientRole=desktop_app". Percent-encoding
// keeps a role that contains "&" or "=" inside its one parameter.
asio::awaitable<CommandResult> models_catalog(Call call) {
  auto target = read_target(call);
  if (!target.has_value()) co_return target.error();
  // Two layers: the result fails when the argument cannot be read, while the optional inside it is
  // empty when the argument is absent.
  auto role = call.arg<std::optional<std::string>>("clientRole");
  if (!role.has_value()) co_return role.error();
  // Only an absent role takes the default; an empty one is sent empty.
  const std::string path = fmt::format(
      fmt::runtime(kCatalogPath),
      gateway::percent_encode_component(role->value_or(std::string(kDefaultClientRole))));
  co_return co_await exchange(std::move(target).value(), GatewayRequest::get(path),
                              &answer_bare<DesktopProviderCatalogSnapshot>);
}

asio::awaitable<CommandResult> ai_preferences(Call call) {
  auto target = read_target(call);
  if (!target.has_value()) co_return target.error();
  co_return co_await fetch_ai_preferences(std::move(target).value());
}

// The answer is the preferences as the gateway reports them after the change, so the page sees
// what the gateway made of the pair. A refused change sends no second request.
asio::awaitable<CommandResult> update_model_selection(Call call) {
  // Target, provider and model are all read before anything is sent, so a bad argument cannot
  // leave a change half made. The first one that fails is the error answered.
  auto target = read_target(call);
  if (!target.has_value()) co_return target.error();
  auto provider = call.arg<std::string>("provider");
  if (!provider.has_value()) co_return provider.error();
  auto model = call.arg<std::string>("model");
  if (!model.has_value()) co_return model.error();
  ordered_json body = {{"aiProvider", *provider}, {"aiModel", *model}};
  // target is passed as a copy here because the second request below still needs it; moving it
  // would leave that request without an address and token.
  auto written = co_await exchange(
      *target, GatewayRequest::put(std::string(kPreferencesPath), std::move(body)),
      &answer_accepted);
  // The success value is only null and is dropped. From here on the change has been accepted, so a
  // failure of the read below makes the command fail without undoing it.
  if (!written.has_value()) co_return written.error();
  co_return co_await fetch_ai_preferences(std::move(target).value());
}

// Unlike update_model_selection, this sends one request and answers null, so a page that wants the
// resulting preferences has to ask for them. The body holds the single key usageMode.
asio::awaitable<CommandResult> update_usage_mode(Call call) {
  auto target = read_target(call);
  if (!target.has_value()) co_return target.error();
  auto mode = call.arg<std::string>("usageMode");
  if (!mode.has_value()) co_return mode.error();
  ordered_json body = {{"usageMode", *mode}};
  co_return co_await exchange(std::move(target).value(),
                              GatewayRequest::put(std::string(kPreferencesPath), std::move(body)),
                              &answer_accepted);
}

// Takes no arguments besides the target. A user without keys gets {"apiKeys": []}.
asio::awaitable<CommandResult> api_keys_list(Call call) {
  co_return co_await get_fixed(std::move(call), kApiKeysPath, &answer_data<DesktopApiKeysResponse>);
}

// "page=1&limit=N" with N bounded to 1..100, then the trimmed owner surface when one is left.
std::string conversations_path(std::optional<std::uint32_t> limit,
                               const std::optional<std::string>& owner_surface) {
  // An out-of-range limit is bounded, not refused: absent gives 50, 0 gives 1, 30 stays 30 and 250
  // gives 100. The template argument is spelled out because the literal 1 is an int.
  const std::uint32_t size =
      std::clamp<std::uint32_t>(limit.value_or(kDefaultPageSize), 1, kMaxPageSize);
  std::string path = fmt::format(fmt::runtime(kConversationsPath), size);
  // An absent surface and one made only of white space both leave the parameter out. " web " adds
  // "&ownerSurface=web": trimming has to come before encoding, which would turn the spaces into
  // text that no longer trims.
  if (!owner_surface.has_value()) return path;
  const std::string_view surface = os::trim_unicode_whitespace(*owner_surface);
  if (surface.empty()) return path;
  path +=
      fmt::format(fmt::runtime(kOwnerSurfaceParameter), gateway::percent_encode_component(surface));
  return path;
}

// Limits and blank surfaces are settled in conversations_path, so the only argument errors
// answered here are values that cannot be read at all.
asio::awaitable<CommandResult> chat_conversations(Call call) {
  auto target = read_target(call);
  if (!target.has_value()) co_return target.error();
  auto limit = call.arg<std::optional<std::uint32_t>>("limit");
  if (!limit.has_value()) co_return limit.error();
  auto surface = call.arg<std::optional<std::string>>("ownerSurface");
  if (!surface.has_value()) co_return surface.error();
  const std::string path = conversations_path(*limit, *surface);
  co_return co_await exchange(std::move(target).value(), GatewayRequest::get(path),
                              &answer_data<json>);
}

// The id is encoded whole, so a "/" inside it cannot reach another path.
asio::awaitable<CommandResult> chat_delete_conversation(Call call) {
  auto target = read_target(call);
  if (!target.has_value()) co_return target.error();
  auto id = call.arg<std::string>("conversationId");
  if (!id.has_value()) co_return id.error();
  const std::string path =
      fmt::format(fmt::runtime(kConversationPath), gateway::percent_encode_component(*id));
  co_return co_await exchange(std::move(target).value(), GatewayRequest::del(path),
                              &answer_deleted);
}

// A fixed GET like models_providers, but answered through answer_body, so new fields in the
// summary need no change here.
asio::awaitable<CommandResult> usage_summary(Call call) {
  co_return co_await get_fixed(std::move(call), kUsageSummaryPath, &answer_body);
}

// Only fetches the portal data and returns it; this command opens no page itself.
asio::awaitable<CommandResult> billing_portal(Call call) {
  co_return co_await get_fixed(std::move(call), kBillingPortalPath, &answer_body);
}

}  // namespace

// These names are what callers use, so renaming one breaks them even though the code still
// compiles. The header repeats the list and has to be kept in step.
void register_gateway_data_commands(Router& router) {
  router.add_task("models_providers", &models_providers);
  router.add_task("models_catalog", &models_catalog);
  router.add_task("ai_preferences", &ai_preferences);
  router.add_task("update_model_selection", &update_model_selection);
  router.add_task("update_usage_mode", &update_usage_mode);
  router.add_task("api_keys_list", &api_keys_list);
  router.add_task("chat_conversations", &chat_conversations);
  router.add_task("chat_delete_conversation", &chat_delete_conversation);
  router.add_task("usage_summary", &usage_summary);
  router.add_task("billing_portal", &billing_portal);
}

}  // namespace kestrovale::app::commands::gateway_data
