#include "src/commands/auth/auth.h"

#include <argon2.h>
#include <fmt/format.h>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "shell/runtime/runtime.h"
#include "shell/trace.h"
#include "src/command_router.h"
#include "src/commands/auth/auth_internal.h"
#include "src/gateway/envelope.h"
#include "src/gateway/gateway_call.h"
#include "src/startup.h"

namespace kestrovale::app::commands::auth {

struct DesktopUser {
  std::string id;
  std::string email;
  std::string name;
  std::string role = "user";
  std::string plan;
  std::string plan_code;
};

struct LoginData {
  std::string access_token;
  std::string refresh_token;
  DesktopUser user;
};

struct RefreshData {
  std::string access_token;
  std::string refresh_token;
};

struct OAuthStatusData {
  bool completed = false;
  std::string access_token;
  std::string refresh_token;
  DesktopUser user;
};

}  // namespace kestrovale::app::commands::auth

namespace kestrovale::app::args {

using commands::auth::DesktopUser;
using commands::auth::LoginData;
using commands::auth::OAuthStatusData;
using commands::auth::RefreshData;

template <>
struct Record<DesktopUser> {
  static constexpr std::string_view kName = "DesktopUser";
  static constexpr auto fields() {
    return std::make_tuple(
        field("id", &DesktopUser::id), field("email", &DesktopUser::email),
        field("name", &DesktopUser::name), field("role", &DesktopUser::role).with_default(),
        field("plan", &DesktopUser::plan), field("planCode", &DesktopUser::plan_code));
  }
};

template <>
struct Record<LoginData> {
  static constexpr std::string_view kName = "LoginData";
  static constexpr auto fields() {
    return std::make_tuple(field("accessToken", &LoginData::access_token),
                           field("refreshToken", &LoginData::refresh_token),
                           field("user", &LoginData::user));
  }
};

template <>
struct Record<RefreshData> {
  static constexpr std::string_view kName = "RefreshData";
  static constexpr auto fields() {
    return std::make_tuple(field("accessToken", &RefreshData::access_token),
                           field("refreshToken", &RefreshData::refresh_token));
  }
};

template <>
struct Record<OAuthStatusData> {
  static constexpr std::string_view kName = "OAuthStatusData";
  static constexpr auto fields() {
    return std::make_tuple(field("completed", &OAuthStatusData::completed),
                           field("accessToken", &OAuthStatusData::access_token),
                           field("refreshToken", &OAuthStatusData::refresh_token),
                           field("user", &OAuthStatusData::user));
  }
};

}  // namespace kestrovale::app::args

namespace kestrovale::app::commands::auth {
namespace {

namespace asio = boost::asio;
using gateway::AccessToken;
using gateway::GatewayCall;
using gateway::GatewayRequest;
using json = nlohmann::ordered_json;
using nlohmann::ordered_json;
using shell::runtime::run_blocking;

constexpr std::string_view kNoStoredSession = "No stored desktop session found";
constexpr std::string_view kOAuthNotCompleted = "OAuth not completed";
constexpr std::string_view kLogoutLeftMarker =
    "desktop auth logout cleared secure session but left pending marker";
constexpr std::string_view kLogoutFellBack =
    "desktop auth logout fell back to pending marker after secure-store delete failure";
constexpr std::string_view kArgon2Failed = "Argon2 hash of the vault password failed: {}";

constexpr std::string_view kDeviceName = "Kestrovale Desktop";
constexpr std::string_view kRegistrationSource = "desktop-windows";

// Fixed, public and the same for every installation: the vault key depends only on the
// password, so that the vault can be opened again after a reinstall.
constexpr std::string_view kVaultSalt = "kestrovale-desktop-vault-key-kdf";
static_assert(kVaultSalt.size() == 32);
constexpr std::uint32_t kVaultMemoryKiB = 19456;
constexpr std::uint32_t kVaultIterations = 2;
constexpr std::uint32_t kVaultParallelism = 1;

json user_json(const DesktopUser& user) {
  return json{{"id", user.id},     {"email", user.email}, {"name", user.name},
              {"role", user.role}, {"plan", user.plan},   {"planCode", user.plan_code}};
}

// The stored refresh token, unless a sign-out is pending or none is stored.
os::Result<std::string> resumable_refresh_token(SessionStorage& session) {
  auto marked = session.logout_marker_exists();
  if (!marked.has_value()) return marked.error();
  if (*marked) return os::Error::not_found(std::string(kNoStoredSession));
  auto token = session.load_refresh_token();
  if (!token.has_value()) return token.error();
  if (!token->has_value()) return os::Error::not_found(std::string(kNoStoredSession));
  return std::move(**token);
}

// The storage steps run on the blocking pool. These are plain functions, not coroutines: g++ 12.2
// destroys the captures of a lambda built inside a co_await expression twice, so each step's
// lambda is built here instead. Once the compiler no longer does that, the lambdas can move back
// into the commands.
template <class R>
asio::awaitable<R> run_step(std::shared_ptr<SessionStorage> session, R (SessionStorage::*step)()) {
  return run_blocking([session = std::move(session), step] { return (session.get()->*step)(); });
}

template <class R>
asio::awaitable<R> run_step(std::shared_ptr<SessionStorage> session, R (*step)(SessionStorage&)) {
  return run_blocking([session = std::move(session), step] { return step(*session); });
}

asio::awaitable<os::Result<void>> store_token(std::shared_ptr<SessionStorage> session,
                                              std::string token) {
  return run_blocking([session = std::move(session), token = std::move(token)] {
    return session->store_refresh_token(token);
  });
}

// The ending shared by every way of signing in: keep the refresh token, drop a pending sign-out,
// and answer the page with the access token and the user only.
asio::awaitable<CommandResult> finish_sign_in(AuthServices services, std::string base,
                                              std::string access_token, std::string refresh_token,
                                              DesktopUser user) {
  auto session = services.session;
  auto stored = co_await store_token(session, refresh_token);
  if (!stored.has_value()) {
    // The new server session cannot be resumed later, so it is ended right away.
    co_await gateway::gateway_logout_request(services.timeouts, std::move(base), access_token);
    co_return stored.error();
  }
  auto cleared = co_await run_step(session, &SessionStorage::clear_logout_marker);
  if (!cleared.has_value()) co_return cleared.error();
  co_return json{{"accessToken", access_token}, {"user", user_json(user)}};
}

// The gateway of a call, with the time-outs the account commands were given.
os::Result<GatewayCall> read_target(const Call& call, const AuthServices& services,
                                    AccessToken token = AccessToken::None) {
  return gateway::read_gateway_call(call, token, services.timeouts);
}

asio::awaitable<CommandResult> gateway_login(AuthServices services, GatewayCall target,
                                             std::string email, std::string password) {
  ordered_json body = {{"email", email}, {"password", password}, {"deviceName", kDeviceName}};
  auto reply = co_await target.send(GatewayRequest::post("/api/auth/login", std::move(body)));
  if (!reply.has_value()) co_return reply.error();
  auto login = gateway::read_envelope_data<LoginData>(reply->status, reply->body);
  if (!login.has_value()) co_return login.error();
  co_return co_await finish_sign_in(std::move(services), std::move(target.base),
                                    login->access_token, login->refresh_token, login->user);
}

asio::awaitable<CommandResult> auth_login(AuthServices services, Call call) {
  auto target = read_target(call, services);
  if (!target.has_value()) co_return target.error();
  auto email = call.arg<std::string>("email");
  if (!email.has_value()) co_return email.error();
  auto password = call.arg<std::string>("password");
  if (!password.has_value()) co_return password.error();
  co_return co_await gateway_login(std::move(services), std::move(target).value(), *email,
                                   *password);
}

// The account's fields, read after the gateway.
struct RegisterArgs {
  std::string email;
  std::string password;
  std::string name;
  std::string phone_number;
  std::string country_code;
  std::optional<std::string> language;
  bool terms_accepted = false;
};

os::Result<RegisterArgs> read_register_args(const Call& call) {
  RegisterArgs out;
  const std::pair<std::string_view, std::string*> texts[] = {{"email", &out.email},
                                                             {"password", &out.password},
                                                             {"name", &out.name},
                                                             {"phoneNumber", &out.phone_number},
                                                             {"countryCode", &out.country_code}};
  for (const auto& [key, target] : texts) {
    auto value = call.arg<std::string>(key);
    if (!value.has_value()) return value.error();
    *target = std::move(value).value();
  }
  auto language = call.arg<std::optional<std::string>>("language");
  if (!language.has_value()) return language.error();
  out.language = std::move(language).value();
  auto terms = call.arg<bool>("termsAccepted");
  if (!terms.has_value()) return terms.error();
  out.terms_accepted = *terms;
  return out;
}

ordered_json register_body(const RegisterArgs& a) {
  ordered_json body = {{"email", a.email},
                       {"password", a.password},
                       {"name", a.name},
                       {"phoneNumber", a.phone_number},
                       {"countryCode", a.country_code}};
  if (a.language.has_value()) body["language"] = *a.language;
  body["termsAccepted"] = a.terms_accepted;
  body["source"] = kRegistrationSource;
  return body;
}

asio::awaitable<CommandResult> auth_register(AuthServices services, Call call) {
  auto target = read_target(call, services);
  if (!target.has_value()) co_return target.error();
  auto args = read_register_args(call);
  if (!args.has_value()) co_return args.error();
  auto reply =
      co_await target->send(GatewayRequest::post("/api/auth/register", register_body(*args)));
  if (!reply.has_value()) co_return reply.error();
  // The account exists only when the envelope carries data; its content is not used.
  auto created = gateway::read_envelope_data<json>(reply->status, reply->body);
  if (!created.has_value()) co_return created.error();
  co_return co_await gateway_login(std::move(services), std::move(target).value(), args->email,
                                   args->password);
}

asio::awaitable<CommandResult> auth_forgot_password(AuthServices services, Call call) {
  auto target = read_target(call, services);
  if (!target.has_value()) co_return target.error();
  auto email = call.arg<std::string>("email");
  if (!email.has_value()) co_return email.error();
  // Request bodies are built before the co_await: g++ 12.2 fails to compile an initializer list
  // inside a co_await expression ("array used as initializer").
  ordered_json body = {{"email", *email}};
  auto reply =
      co_await target->send(GatewayRequest::post("/api/auth/forgot-password", std::move(body)));
  if (!reply.has_value()) co_return reply.error();
  auto accepted = gateway::expect_envelope_success(reply->status, reply->body);
  if (!accepted.has_value()) co_return accepted.error();
  co_return json(nullptr);
}

os::Result<std::string> oauth_status_query(const Call& call) {
  std::string query = "/api/auth/oauth/status";
  char separator = '?';
  constexpr std::array<std::string_view, 3> kKeys = {"state", "provider", "pollingToken"};
  for (std::string_view key : kKeys) {
    auto value = call.arg<std::string>(key);
    if (!value.has_value()) return value.error();
    query += fmt::format("{}{}={}", separator, key, gateway::percent_encode_component(*value));
    separator = '&';
  }
  return query;
}

asio::awaitable<CommandResult> auth_oauth_complete(AuthServices services, Call call) {
  auto target = read_target(call, services);
  if (!target.has_value()) co_return target.error();
  auto query = oauth_status_query(call);
  if (!query.has_value()) co_return query.error();
  auto reply = co_await target->send(GatewayRequest::get(*query));
  if (!reply.has_value()) co_return reply.error();
  auto status = gateway::read_envelope_data<OAuthStatusData>(reply->status, reply->body);
  if (!status.has_value()) co_return status.error();
  if (!status->completed) co_return os::Error::invalid(std::string(kOAuthNotCompleted));
  co_return co_await finish_sign_in(std::move(services), std::move(target->base),
                                    status->access_token, status->refresh_token, status->user);
}

asio::awaitable<CommandResult> auth_refresh(AuthServices services, Call call) {
  auto target = read_target(call, services);
  if (!target.has_value()) co_return target.error();
  auto session = services.session;
  auto token = co_await run_step(session, &resumable_refresh_token);
  if (!token.has_value()) co_return token.error();
  ordered_json body = {{"refreshToken", *token}};
  auto reply = co_await target->send(GatewayRequest::post("/api/auth/refresh", std::move(body)));
  if (!reply.has_value()) co_return reply.error();
  auto refreshed = gateway::read_envelope_data<RefreshData>(reply->status, reply->body);
  if (!refreshed.has_value()) co_return refreshed.error();
  auto stored = co_await store_token(session, refreshed->refresh_token);
  if (!stored.has_value()) co_return stored.error();
  auto cleared = co_await run_step(session, &SessionStorage::clear_logout_marker);
  if (!cleared.has_value()) co_return cleared.error();
  co_return json{{"accessToken", refreshed->access_token}};
}

asio::awaitable<CommandResult> auth_me(AuthServices services, Call call) {
  auto target = read_target(call, services, AccessToken::Required);
  if (!target.has_value()) co_return target.error();
  auto reply = co_await target->send(GatewayRequest::get("/api/auth/me"));
  if (!reply.has_value()) co_return reply.error();
  auto user = gateway::read_envelope_data<DesktopUser>(reply->status, reply->body);
  if (!user.has_value()) co_return user.error();
  co_return user_json(*user);
}

// Mark first and unmark last: whatever step fails, a token that may still be stored is never
// resumed by a later refresh.
asio::awaitable<CommandResult> auth_logout(AuthServices services, Call call) {
  auto target = read_target(call, services, AccessToken::Optional);
  if (!target.has_value()) co_return target.error();
  auto session = services.session;
  auto marked = co_await run_step(session, &SessionStorage::write_logout_marker);
  co_await gateway::gateway_logout_request(target->timeouts, target->base, target->access_token);
  auto cleared = co_await run_step(session, &SessionStorage::clear_refresh_token);
  if (cleared.has_value()) {
    auto unmarked = co_await run_step(session, &SessionStorage::clear_logout_marker);
    if (!unmarked.has_value()) {
      shell::trace::warn(gateway::kAuthLogTarget, kLogoutLeftMarker,
                         {{"error", unmarked.error().text}});
    }
    co_return json(nullptr);
  }
  if (marked.has_value()) {
    shell::trace::warn(gateway::kAuthLogTarget, kLogoutFellBack, {{"error", cleared.error().text}});
    co_return json(nullptr);
  }
  co_return os::Error{cleared.error().kind, 0, cleared.error().text + "; " + marked.error().text};
}

using Handler = asio::awaitable<CommandResult> (*)(AuthServices, Call);

void add(Router& router, std::string_view name, Handler handler, const AuthServices& services) {
  router.add_task(name,
                  [handler, services](Call call) { return handler(services, std::move(call)); });
}

}  // namespace

void register_auth_commands(Router& router, AuthServices services) {
  add(router, "auth_login", &auth_login, services);
  add(router, "auth_register", &auth_register, services);
  add(router, "auth_forgot_password", &auth_forgot_password, services);
  add(router, "auth_oauth_complete", &auth_oauth_complete, services);
  add(router, "auth_refresh", &auth_refresh, services);
  add(router, "auth_me", &auth_me, services);
  add(router, "auth_logout", &auth_logout, services);
}

void register_auth_commands(Router& router) {
  register_auth_commands(router, AuthServices{std::make_shared<SessionStorage>(), {}});
}

std::array<std::uint8_t, 32> vault_password_hash(std::string_view password) {
  std::array<std::uint8_t, 32> key{};
  const int rc = argon2id_hash_raw(kVaultIterations, kVaultMemoryKiB, kVaultParallelism,
                                   password.data(), password.size(), kVaultSalt.data(),
                                   kVaultSalt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) fatal(fmt::format(fmt::runtime(kArgon2Failed), argon2_error_message(rc)));
  return key;
}

}  // namespace kestrovale::app::commands::auth
