/*
 * Runs the account commands end to end: a call goes through the router to its handler, which talks
 * HTTP to a local test gateway and then updates the session storage. The gateway answers from
 * replies queued per path before the call and records the requests it saw, which the tests inspect
 * afterwards. The refresh token and the logout marker are the local state that commands share: a
 * sign-in stores the token and lifts the marker, and refresh sends nothing while the marker
 * exists. Two further tests cover the default wiring and the vault password hash.
 */
#include "src/commands/auth/auth.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "src/commands/auth/auth_internal.h"
#include "support/captured_log.h"
#include "support/expected_support.h"
#include "support/memory_credential_store.h"
#include "support/private_keyring.h"
#include "support/route_call.h"
#include "support/temp_dir.h"
#include "support/test_gateway.h"

namespace kestrovale::app::commands::auth {
namespace {

using kestrovale::testing::CapturedLog;
using kestrovale::testing::entry_for_this_test;
using kestrovale::testing::in_private_keyring;
using kestrovale::testing::MemoryCredentialStore;
using kestrovale::testing::run_call;
using kestrovale::testing::TempDir;
using kestrovale::testing::TestGateway;
using json = nlohmann::ordered_json;

using Answer = kestrovale::testing::RoutedAnswer;

// The user as the gateway sends it, in an order of its own, and as the commands answer it, with
// the six keys in their record's order.
const json kGatewayUser = {{"planCode", "pro-m"}, {"id", "u-1"},   {"email", "a@b"},
                           {"name", "Ada"},       {"plan", "Pro"}, {"role", "admin"}};
// Key order counts when two `ordered_json` objects are compared, so an answer that kept the
// gateway's order would not equal this.
const json kUser = {{"id", "u-1"},     {"email", "a@b"}, {"name", "Ada"},
                    {"role", "admin"}, {"plan", "Pro"},  {"planCode", "pro-m"}};

// Builds the gateway's success envelope around both tokens and a user. The sign-in completion test
// takes its `data` part and adds a flag to it.
json login_reply(const std::string& access, const std::string& refresh, json user = kGatewayUser) {
  return {{"success", true},
          {"data", {{"accessToken", access}, {"refreshToken", refresh}, {"user", user}}}};
}

// Drives the account commands through the router, as the page calls them, against a test gateway
// of its own; the credential store is the real keyring (an entry of this test's own) unless a
// test swaps in a failing one.
class AuthCommandsTest : public ::testing::Test {
 protected:
  // Must come before the first `session()`, `call()` or `stored_token()`: the session is built
  // once, and a store chosen later would not be used.
  void use_memory_store() { memory_ = std::make_shared<MemoryCredentialStore>(); }

  std::shared_ptr<SessionStorage> session() {
    // Later calls return the same object, so the commands are registered once and the test looks
    // at the very storage they work on.
    if (session_ != nullptr) return session_;
    SessionStorageOptions options;
    if (memory_ != nullptr) {
      // The callback shares the store with the fixture, so a failure set on `memory_` after the
      // session exists still takes effect.
      options.connect = [store = memory_]() -> os::Result<std::shared_ptr<os::CredentialStore>> {
        return std::shared_ptr<os::CredentialStore>(store);
      };
    } else {
      // A fatal assertion cannot stand in a function that returns a value, hence the non-fatal
      // check.
      EXPECT_TRUE(in_private_keyring());
    }
    options.entry = entry_for_this_test();
    options.data_dir = [dir = data_dir()]() -> os::Result<std::filesystem::path> { return dir; };
    session_ = std::make_shared<SessionStorage>(std::move(options));
    register_auth_commands(router_, {session_, {}});
    return session_;
  }

  // The same folder is handed to the session storage, so a file the tests place here is the one
  // the commands look for.
  std::filesystem::path data_dir() const { return temp_.path() / "com.kestrovale.desktop"; }
  std::filesystem::path marker() const { return data_dir() / "auth.logout-pending"; }

  Answer call(std::string name, json payload) {
    // Makes sure the commands are registered even if the test has not touched the session yet.
    session();
    return run_call(router_, std::move(name), std::move(payload));
  }

  json with_gateway(json payload) {
    payload["gatewayUrl"] = gateway_.base_url();
    return payload;
  }

  // A missing token and a failed load both come back as empty, but a failed load also fails the
  // test, so the two cannot be mistaken for each other.
  std::optional<std::string> stored_token() {
    auto token = session()->load_refresh_token();
    EXPECT_OK(token);
    return token.has_value() ? *token : std::nullopt;
  }

  // A keyring entry would outlive the test, so it is removed here, while the session member still
  // exists. The result is dropped because some tests leave removal failing on purpose.
  ~AuthCommandsTest() override {
    if (session_ != nullptr) (void)session_->clear_refresh_token();
  }

  TempDir temp_;
  TestGateway gateway_;
  std::shared_ptr<MemoryCredentialStore> memory_;
  std::shared_ptr<SessionStorage> session_;
  Router router_{std::make_shared<shell::StateRegistry>(), nullptr,
                 shell::runtime::Runtime::shared().executor()};
};

// Writes the file directly, so a test can begin with a pending sign-out without running a logout.
// The data folder does not exist in a fresh temporary directory, so it is created first.
void write_marker(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << "pending";
}

TEST_F(AuthCommandsTest, LoginKeepsTheRefreshTokenInTheKeyringAndAnswersTokenAndUserOnly) {
  // Placed beforehand so that its absence at the end shows the sign-in removed it.
  write_marker(marker());
  json user = kGatewayUser;
  // Two fields the record does not have; the expected text below shows them dropped.
  user["language"] = "de";
  user["emailVerified"] = true;
  gateway_.queue_json("/api/auth/login", 200, login_reply("A1", "R1", user));

  Answer a = call("auth_login", with_gateway({{"email", "a@b"}, {"password", "p w"}}));

  ASSERT_TRUE(a.ok) << a.value;
  // The exact text pins the key order and shows that the refresh token is kept from the page.
  EXPECT_EQ(a.text,
            R"({"accessToken":"A1","user":{"id":"u-1","email":"a@b","name":"Ada","role":"admin",)"
            R"("plan":"Pro","planCode":"pro-m"}})");
  EXPECT_EQ(stored_token(), "R1");
  EXPECT_FALSE(std::filesystem::exists(marker()));
  const json seen = gateway_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["path"], "/api/auth/login");
  EXPECT_EQ(seen[0]["body"],
            R"({"email":"a@b","password":"p w","deviceName":"Kestrovale Desktop"})");
  EXPECT_EQ(seen[0]["headers"]["user-agent"], "KestrovaleDesktop/0.1.13");
  EXPECT_FALSE(seen[0]["headers"].contains("authorization"));
}

TEST_F(AuthCommandsTest, LoginRefusalsAndUnreadableRepliesChangeNothingLocal) {
  use_memory_store();
  // The old token and the marker are there to be found unchanged after each refused sign-in.
  ASSERT_OK(session()->store_refresh_token("R0"));
  write_marker(marker());
  json no_plan_code = kGatewayUser;
  no_plan_code.erase("planCode");
  json no_role = kGatewayUser;
  no_role.erase("role");
  struct Case {
    const char* name;
    int status;
    json body;
    std::string want;
  };
  // A refusal passes on the gateway's own message. A success status with a body that does not fit
  // is reported by its status instead, as nothing in the body explains it.
  const Case cases[] = {
      {"refused",
       401,
       {{"success", false}, {"error", {{"message", "Invalid credentials"}}}},
       "Invalid credentials"},
      {"user without planCode", 200, login_reply("A", "R", no_plan_code),
       "Unexpected response shape (HTTP 200)"},
      {"no data", 200, {{"success", true}}, "Unexpected response shape (HTTP 200)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gateway_.queue_json("/api/auth/login", c.status, c.body);
    Answer a = call("auth_login", with_gateway({{"email", "a@b"}, {"password", "p"}}));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.want);
    EXPECT_EQ(stored_token(), "R0");
    EXPECT_TRUE(std::filesystem::exists(marker()));
  }

  // Unlike `planCode`, a missing `role` is tolerated and filled in as `user`.
  gateway_.queue_json("/api/auth/login", 200, login_reply("A", "R2", no_role));
  Answer a = call("auth_login", with_gateway({{"email", "a@b"}, {"password", "p"}}));
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value["user"]["role"], "user");
}

TEST_F(AuthCommandsTest, LoginThatCannotStoreTheTokenEndsTheNewServerSession) {
  use_memory_store();
  // The gateway has already opened a session by the time the token cannot be saved. The command
  // must therefore close that session with the new access token, since nothing local could use it
  // later.
  memory_->fail_write = os::Error::io("Cannot create an item in a locked collection");
  gateway_.queue_json("/api/auth/login", 200, login_reply("A1", "R1"));
  gateway_.queue_json("/api/auth/logout", 200, {{"success", true}});

  Answer a = call("auth_login", with_gateway({{"email", "a@b"}, {"password", "p"}}));

  EXPECT_FALSE(a.ok);
  // The page hears of the storage failure; the logout that follows does not replace the message.
  EXPECT_EQ(a.value,
            "Could not store desktop session securely: Cannot create an item in a locked "
            "collection");
  const json seen = gateway_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1]["path"], "/api/auth/logout");
  EXPECT_EQ(seen[1]["headers"]["authorization"], "Bearer A1");
}

TEST_F(AuthCommandsTest, RegisterSendsTheBodyAsGivenAndSignsInOnlyOnceCreated) {
  use_memory_store();
  // The spaces and capitals in the address must reach the gateway as typed, and `termsAccepted` is
  // sent even when false: judging these values is left to the server.
  const json args = with_gateway({{"email", " A@B "},
                                  {"password", "p"},
                                  {"name", "Ada"},
                                  {"phoneNumber", "+15550100"},
                                  {"countryCode", "US"},
                                  {"termsAccepted", false}});
  // A created status without `data` does not count as success. The request count of one below
  // shows that no sign-in was tried after it.
  gateway_.queue_json("/api/auth/register", 201, {{"success", true}});
  Answer refused = call("auth_register", args);
  EXPECT_EQ(refused.value, "Unexpected response shape (HTTP 201)");
  ASSERT_EQ(gateway_.requests().size(), 1u);
  EXPECT_EQ(gateway_.requests()[0]["body"],
            R"({"email":" A@B ","password":"p","name":"Ada","phoneNumber":"+15550100",)"
            R"("countryCode":"US","termsAccepted":false,"source":"desktop-windows"})");

  // `language` is optional: the first body has no such key at all, and this one carries it.
  json with_language = args;
  with_language["language"] = "tr";
  // An empty `data` object is enough here. The user and tokens in the answer come from the login
  // that follows.
  gateway_.queue_json("/api/auth/register", 201, {{"success", true}, {"data", json::object()}});
  gateway_.queue_json("/api/auth/login", 200, login_reply("A1", "R1"));
  Answer created = call("auth_register", with_language);
  ASSERT_TRUE(created.ok) << created.value;
  EXPECT_EQ(created.value, json({{"accessToken", "A1"}, {"user", kUser}}));
  EXPECT_EQ(stored_token(), "R1");
  const json seen = gateway_.requests();
  // Index 0 is the refused registration, 1 the successful one and 2 its login.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(json::parse(seen[1]["body"].get<std::string>())["language"], "tr");
  EXPECT_EQ(seen[2]["body"],
            R"({"email":" A@B ","password":"p","deviceName":"Kestrovale Desktop"})");
}

TEST_F(AuthCommandsTest, ForgotPasswordAnswersNullWhateverTheDataAndPassesRefusalsOn) {
  use_memory_store();
  // No `data` here, which a login would reject; this command looks only for success.
  gateway_.queue_json("/api/auth/forgot-password", 200, {{"success", true}});
  Answer sent = call("auth_forgot_password", with_gateway({{"email", "a@b"}}));
  EXPECT_TRUE(sent.ok);
  EXPECT_EQ(sent.value, nullptr);
  EXPECT_EQ(gateway_.requests()[0]["body"], R"({"email":"a@b"})");

  gateway_.queue_json("/api/auth/forgot-password", 429,
                      {{"success", false}, {"error", {{"message", "Too many requests"}}}});
  Answer limited = call("auth_forgot_password", with_gateway({{"email", "a@b"}}));
  EXPECT_FALSE(limited.ok);
  EXPECT_EQ(limited.value, "Too many requests");
}

TEST_F(AuthCommandsTest, OAuthCompletionEncodesItsQueryAndNeedsACompletedSignIn) {
  use_memory_store();
  // Each value holds characters with a meaning in a query. A bare `&` would split the polling
  // token into two parameters, and a bare `+` may be read as a space, so they become `%26` and
  // `%2B`, while the space becomes `%20`.
  const json args =
      with_gateway({{"state", "a+b/c="}, {"provider", "github"}, {"pollingToken", "p t&x"}});
  // Complete tokens along with `completed` set to false: the flag decides, and the tokens must not
  // be stored.
  json pending = login_reply("A", "R")["data"];
  pending["completed"] = false;
  gateway_.queue_json("/api/auth/oauth/status", 200, {{"success", true}, {"data", pending}});
  EXPECT_EQ(call("auth_oauth_complete", args).value, "OAuth not completed");
  EXPECT_EQ(gateway_.requests()[0]["path"],
            "/api/auth/oauth/status?state=a%2Bb%2Fc%3D&provider=github&pollingToken=p%20t%26x");

  // The same flag without tokens gives the shape error, so the reply's shape is checked before the
  // flag is looked at.
  gateway_.queue_json("/api/auth/oauth/status", 200,
                      {{"success", true}, {"data", {{"completed", false}}}});
  EXPECT_EQ(call("auth_oauth_complete", args).value, "Unexpected response shape (HTTP 200)");
  EXPECT_EQ(stored_token(), std::nullopt);

  json done = login_reply("A3", "R3")["data"];
  done["completed"] = true;
  gateway_.queue_json("/api/auth/oauth/status", 200, {{"success", true}, {"data", done}});
  Answer a = call("auth_oauth_complete", args);
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, json({{"accessToken", "A3"}, {"user", kUser}}));
  EXPECT_EQ(stored_token(), "R3");
  // Three calls, three requests: the command asks once per call and leaves repeating to its
  // caller.
  EXPECT_EQ(gateway_.requests().size(), 3u);
}

// The pending marker outranks a stored token. Refresh gives the same message as when no token
// exists, and leaves `R0` in place instead of finishing the sign-out itself.
TEST_F(AuthCommandsTest, RefreshWhileASignOutIsPendingSendsNothing) {
  ASSERT_OK(session()->store_refresh_token("R0"));
  write_marker(marker());
  Answer a = call("auth_refresh", with_gateway(json::object()));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "No stored desktop session found");
  EXPECT_TRUE(gateway_.requests().empty());
  EXPECT_EQ(stored_token(), "R0");
}

TEST_F(AuthCommandsTest, RefreshRotatesTheStoredTokenAndAnswersOnlyTheAccessToken) {
  // Nothing is stored yet, so this ends without a request, which the count of one further down
  // confirms.
  Answer none = call("auth_refresh", with_gateway(json::object()));
  EXPECT_EQ(none.value, "No stored desktop session found");
  ASSERT_OK(session()->store_refresh_token("R0"));

  gateway_.queue_json(
      "/api/auth/refresh", 200,
      {{"success", true}, {"data", {{"accessToken", "A2"}, {"refreshToken", "R2"}}}});
  // The trailing slashes must be cut off before the path is appended; the gateway still sees
  // `/api/auth/refresh`.
  Answer a = call("auth_refresh", {{"gatewayUrl", gateway_.base_url() + "//"}});
  ASSERT_TRUE(a.ok) << a.value;
  // The new refresh token is stored but not shown to the page.
  EXPECT_EQ(a.value, json({{"accessToken", "A2"}}));
  EXPECT_EQ(stored_token(), "R2");
  const json seen = gateway_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["path"], "/api/auth/refresh");
  EXPECT_EQ(seen[0]["body"], R"({"refreshToken":"R0"})");
  EXPECT_FALSE(seen[0]["headers"].contains("authorization"));

  gateway_.queue_json("/api/auth/refresh", 401,
                      {{"success", false}, {"error", {{"message", "Refresh token revoked"}}}});
  EXPECT_EQ(call("auth_refresh", with_gateway(json::object())).value, "Refresh token revoked");
  // A reply without a new refresh token is refused as a whole. Neither this nor the rejection
  // before it may disturb `R2`.
  gateway_.queue_json("/api/auth/refresh", 200,
                      {{"success", true}, {"data", {{"accessToken", "A"}}}});
  EXPECT_EQ(call("auth_refresh", with_gateway(json::object())).value,
            "Unexpected response shape (HTTP 200)");
  EXPECT_EQ(stored_token(), "R2");
}

TEST_F(AuthCommandsTest, LogoutWithoutATokenSendsAndLogsNothingAndClearsEverything) {
  ASSERT_OK(session()->store_refresh_token("R0"));
  CapturedLog log;
  // An empty, a null and an absent access token all mean there is no server session to end. The
  // first round deletes `R0`; the later ones find nothing stored and must still succeed.
  for (const json& token : {json(""), json(nullptr)}) {
    Answer a = call("auth_logout", with_gateway({{"accessToken", token}}));
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, nullptr);
  }
  Answer missing = call("auth_logout", with_gateway(json::object()));
  EXPECT_TRUE(missing.ok);
  EXPECT_TRUE(gateway_.requests().empty());
  EXPECT_TRUE(log.events().empty());
  EXPECT_EQ(stored_token(), std::nullopt);
  // The delete worked, so no marker was needed in its place.
  EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(AuthCommandsTest, LogoutRefusedByTheServerWarnsWithTheStatus) {
  // No token is stored in this test, and deleting an absent one succeeds, so the gateway's refusal
  // is the only thing to log. It ends up as a warning, and the page still gets a successful null.
  gateway_.queue_json("/api/auth/logout", 500, {{"success", false}});
  CapturedLog log;
  Answer a = call("auth_logout", with_gateway({{"accessToken", "T"}}));
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value, nullptr);
  const json seen = gateway_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["method"], "POST");
  EXPECT_EQ(seen[0]["path"], "/api/auth/logout");
  EXPECT_EQ(seen[0]["body"], "{}");
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer T");
  EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
  const auto events = log.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["level"], "WARN");
  EXPECT_EQ(events[0]["target"], "kestrovale_desktop::commands::auth");
  EXPECT_EQ(events[0]["fields"],
            json({{"message", "desktop auth logout request failed server-side"}, {"status", 500}}));
}

TEST_F(AuthCommandsTest, LogoutWhoseDeleteFailsLeavesTheMarkerSoRefreshRefuses) {
  use_memory_store();
  ASSERT_OK(session()->store_refresh_token("R0"));
  // With the delete failing, the marker stands in for it, so the command still counts as a
  // success. The token itself stays in the store.
  memory_->fail_remove = os::Error::io("the keyring is busy");
  CapturedLog log;
  Answer a = call("auth_logout", with_gateway(json::object()));
  EXPECT_TRUE(a.ok);
  EXPECT_TRUE(std::filesystem::exists(marker()));
  const auto events = log.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["level"], "WARN");
  EXPECT_EQ(events[0]["fields"],
            json({{"message",
                   "desktop auth logout fell back to pending marker after secure-store delete "
                   "failure"},
                  {"error", "Could not clear secure desktop session: the keyring is busy"}}));

  // `R0` could still be loaded, so the marker alone is what stops this refresh before any request.
  Answer refresh = call("auth_refresh", with_gateway(json::object()));
  EXPECT_EQ(refresh.value, "No stored desktop session found");
  EXPECT_TRUE(gateway_.requests().empty());

  // The next sign-in replaces the token and lifts the marker.
  gateway_.queue_json("/api/auth/login", 200, login_reply("A1", "R1"));
  // Removal is still failing at this point, so the sign-in has to work by writing over the old
  // token.
  EXPECT_TRUE(call("auth_login", with_gateway({{"email", "a@b"}, {"password", "p"}})).ok);
  EXPECT_FALSE(std::filesystem::exists(marker()));
  EXPECT_EQ(stored_token(), "R1");
}

TEST_F(AuthCommandsTest, LogoutFailsOnlyWhenNeitherTheDeleteNorTheMarkerWorks) {
  use_memory_store();
  memory_->fail_remove = os::Error::io("the keyring is busy");
  // A directory in the marker's place makes writing it fail too. With both ways of signing out
  // locally gone, the answer joins the two errors with a semicolon, the delete first.
  std::filesystem::create_directories(marker());
  Answer a = call("auth_logout", with_gateway(json::object()));
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value,
            "Could not clear secure desktop session: the keyring is busy; Could not mark local "
            "logout state: Is a directory (os error 21)");
}

TEST_F(AuthCommandsTest, MeSendsTheBearerAndReadsTheUser) {
  use_memory_store();
  json user = kGatewayUser;
  // An extra field again, which must not appear in the answer.
  user["emailVerified"] = false;
  gateway_.queue_json("/api/auth/me", 200, {{"success", true}, {"data", user}});
  Answer a = call("auth_me", with_gateway({{"accessToken", "A1"}}));
  ASSERT_TRUE(a.ok) << a.value;
  EXPECT_EQ(a.value, kUser);
  EXPECT_EQ(gateway_.requests()[0]["headers"]["authorization"], "Bearer A1");

  // Without an error message in the body, the status itself becomes the text.
  gateway_.queue_json("/api/auth/me", 401, {{"success", false}});
  EXPECT_EQ(call("auth_me", with_gateway({{"accessToken", "old"}})).value, "HTTP 401");
  // A null `data` is treated as a wrong shape, not as a user with empty fields.
  gateway_.queue_json("/api/auth/me", 200, {{"success", true}, {"data", nullptr}});
  EXPECT_EQ(call("auth_me", with_gateway({{"accessToken", "A1"}})).value,
            "Unexpected response shape (HTTP 200)");
}

TEST_F(AuthCommandsTest, InvalidArgumentsEndTheCallBeforeAnyRequest) {
  use_memory_store();
  struct Case {
    const char* command;
    json args;
    std::string want;
  };
  // One missing key and two wrong types. The type errors quote the offending value, so the page
  // can tell the string `"yes"` from a boolean.
  const Case cases[] = {
      {"auth_login",
       {{"gatewayUrl", "https://x"}, {"password", "p"}},
       "invalid args `email` for command `auth_login`: command auth_login missing required key "
       "email"},
      {"auth_register",
       with_gateway({{"email", "a"},
                     {"password", "p"},
                     {"name", "n"},
                     {"phoneNumber", "1"},
                     {"countryCode", "US"},
                     {"termsAccepted", "yes"}}),
       "invalid args `termsAccepted` for command `auth_register`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"auth_me", with_gateway({{"accessToken", 5}}),
       "invalid args `accessToken` for command `auth_me`: invalid type: integer `5`, expected a "
       "string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Answer a = call(c.command, c.args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.want);
  }
  // The last two cases carry this gateway's address, so a request sent before the arguments were
  // checked would show up here.
  EXPECT_TRUE(gateway_.requests().empty());
}

TEST(AuthWiringTest, RegisteredCommandsUseTheDesktopEntryAndTheUsersDataFolder) {
  // Fatal, because this test writes to the application's default entry and must not do so in a
  // user's real keyring.
  ASSERT_TRUE(in_private_keyring());
  TempDir data;
  // Set before the commands are registered and called, since the default data folder is derived
  // from this variable.
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  const auto marker = data.path() / "com.kestrovale.desktop" / "auth.logout-pending";
  write_marker(marker);
  TestGateway gateway;
  gateway.queue_json("/api/auth/login", 200, login_reply("A1", "R-wired"));
  Router router(std::make_shared<shell::StateRegistry>(), nullptr,
                shell::runtime::Runtime::shared().executor());
  // Called without a session, unlike in the fixture, so the commands build their own storage with
  // the default entry and folder.
  register_auth_commands(router);
  ASSERT_TRUE(run_call(router, "auth_login",
                       json{{"gatewayUrl", gateway.base_url()}, {"email", "a"}, {"password", "p"}})
                  .ok);

  EXPECT_FALSE(std::filesystem::exists(marker));
  // Reads through a separate connection under the literal entry name, so a change to the default
  // entry is noticed here.
  ASSERT_OK_AND_ASSIGN(auto store, os::connect_secret_service());
  const os::CredentialEntry entry{"com.kestrovale.desktop.auth", "refresh-token"};
  ASSERT_OK_AND_ASSIGN(std::string secret, store->read(entry));
  EXPECT_EQ(secret, "R-wired");
  // The entry is not tied to this test, so it is removed to keep it from being found by another.
  EXPECT_OK(store->remove(entry));
}

TEST(VaultPasswordHashTest, MatchesTheArgon2idReferenceForTheBuiltInSalt) {
  // From the reference implementation's command line:
  //   printf 'correct horse' | argon2 kestrovale-desktop-vault-key-kdf -id -t 2 -k 19456 -p 1 -l 32
  //   -r
  const auto key = vault_password_hash("correct horse");
  std::string hex;
  // Two digits per byte with a leading zero where needed, so the 32 bytes give 64 digits; without
  // the padding, small bytes would shift the rest.
  for (std::uint8_t byte : key) hex += fmt::format("{:02x}", byte);
  EXPECT_EQ(hex, "90901e9a96989e8268557788a4f73c924d5ce11edec74762c234b7d95fb582fe");
  // With a fixed salt, the same password must give the same key on every call. The next check adds
  // one trailing space and expects another key, so the password must not be trimmed.
  EXPECT_EQ(vault_password_hash("correct horse"), key);
  EXPECT_NE(vault_password_hash("correct horse "), key);
}

}  // namespace
}  // namespace kestrovale::app::commands::auth
