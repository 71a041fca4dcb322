/*
 * Checks that the gateway data commands turn page arguments into the right HTTP requests and turn
 * the gateway's replies into the right answers. A test calls a command by name through the router,
 * which reaches a gateway started for that test, and then compares the answer's text and the
 * requests the gateway recorded. The gateway answers from its own state unless a test queues a
 * reply beforehand; a queued reply serves one request, after which the state answers again.
 * Replies therefore have to be queued before the call they are meant for, and positions in the
 * request list count from the start of the test.
 */
#include "src/commands/auth/gateway_data.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/runtime/runtime.h"
#include "src/command_router.h"
#include "support/route_call.h"
#include "support/test_gateway.h"

namespace kestrovale::app::commands::gateway_data {
namespace {

using kestrovale::testing::closed_loopback_port;
using kestrovale::testing::TestGateway;
using json = nlohmann::ordered_json;

// The smallest model entry the catalogue record accepts: contextWindow and defaultForProvider may
// be absent. It serves the cases whose fault lies outside the model.
const json kCatalogModel = {{"id", "m"}, {"name", "M"}};

// Wraps one model in an otherwise valid catalogue, so a refusal can be blamed on that model. The
// extra brace level around the provider matters: it makes an array holding one object, whereas
// without it the key and value pairs would themselves become the object and "providers" would no
// longer be a list.
json catalog_with(json model) {
  return {{"clientRole", "desktop_app"},
          {"defaultProvider", "p"},
          {"defaultModel", "m"},
          {"providers",
           {{{"provider", "p"},
             {"displayName", "P"},
             {"globallyEnabled", true},
             {"userConfigured", false},
             {"clientSupported", true},
             {"models", {std::move(model)}}}}}};
}

// Drives the data commands through the router, as the page calls them, against a test gateway of
// its own with one signed-in session.
class GatewayDataTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs, so the router exists before the commands
  // are added to it.
  GatewayDataTest() { register_gateway_data_commands(router_); }

  // The answer's JSON text, or "error: " and the failure's text.
  std::string call(std::string name, json payload = json::object()) {
    // The defaults fill in absent keys and leave given ones alone, which lets a test pass a stale
    // token, a token of the wrong type or another address. A key holding null counts as given too.
    if (!payload.contains("gatewayUrl")) payload["gatewayUrl"] = gateway_.base_url();
    if (!payload.contains("accessToken")) payload["accessToken"] = token_;
    const testing::RoutedAnswer answer =
        testing::run_call(router_, std::move(name), std::move(payload));
    // Successful answers are compared as dumped text, so key order and absent fields count. A
    // failure has to carry a string, because get throws on another type and the test then fails.
    return answer.ok ? answer.value.dump() : "error: " + answer.value.get<std::string>();
  }

  // The method and target of every request the gateway received, e.g. "GET /api/x?y=1".
  std::vector<std::string> seen() const {
    // Comparing this list as a whole also fixes the number and order of requests, so an unexpected
    // extra request fails the test.
    std::vector<std::string> out;
    for (const json& r : gateway_.requests()) {
      out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
    }
    return out;
  }

  using Seen = std::vector<std::string>;

  // Declared before token_, whose initialiser already calls open_session on it; swapping the two
  // would use the gateway before it is built.
  TestGateway gateway_;
  std::string token_ = gateway_.open_session("ada@example.test");
  // Declared last, so it is destroyed first, while the gateway its commands talk to still exists.
  Router router_{std::make_shared<shell::StateRegistry>(), nullptr,
                 shell::runtime::Runtime::shared().executor()};
};

// An omitted role and a null one both become desktop_app, while an empty string is a role in its
// own right and is sent as "clientRole=". Other text is percent-encoded: "web app/2" becomes
// "web%20app%2F2".
TEST_F(GatewayDataTest, CatalogAsksForTheDesktopRoleUnlessARoleIsGiven) {
  const struct {
    const char* name;
    std::optional<json> role;
    std::string want_path;
  } cases[] = {
      {"omitted", std::nullopt, "/api/models/catalog?clientRole=desktop_app"},
      {"null", json(nullptr), "/api/models/catalog?clientRole=desktop_app"},
      {"empty", "", "/api/models/catalog?clientRole="},
      {"encoded", "web app/2", "/api/models/catalog?clientRole=web%20app%2F2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The address ends in two slashes, yet the recorded path has to begin with a single one, so
    // the command must drop trailing slashes before it appends "/api/...".
    json payload = {{"gatewayUrl", gateway_.base_url() + "//"}};
    // The optional keeps "no such key" apart from "key present with null"; writing null in both
    // cases would leave the omitted case untested.
    if (c.role.has_value()) payload["clientRole"] = *c.role;
    const json answer = json::parse(call("models_catalog", payload));
    const json last = gateway_.requests().back();
    EXPECT_EQ(last["path"], c.want_path);
    EXPECT_EQ(last["headers"]["authorization"], "Bearer " + token_);
    EXPECT_EQ(last["headers"]["user-agent"], "KestrovaleDesktop/0.1.13");
    EXPECT_EQ(answer["defaultModel"], "gpt-5.5");
  }
  // Absent optional fields stay absent in the answer; present ones are kept.
  const json answer = json::parse(call("models_catalog"));
  // No reply is queued here, so the index and the values checked below come from the test
  // gateway's own catalogue and have to change along with it.
  const json& mistral = answer["providers"][2];
  EXPECT_EQ(mistral["unavailableReason"], "no_gateway_key");
  EXPECT_EQ(mistral["models"], json::parse(R"([{"id":"mistral-large","name":"Mistral Large"}])"));
  EXPECT_FALSE(answer["providers"][0].contains("unavailableReason"));
  EXPECT_EQ(answer["providers"][0]["models"][0],
            json::parse(R"({"id":"gpt-5.5","name":"GPT-5.5","contextWindow":400000,
                            "defaultForProvider":true})"));
}

// The catalogue is read into a typed record, and a body that does not fit is refused whole
// although the status is 200. The context window must be a whole number from 0 to 4294967295, so
// 4294967296, -1 and 1.5 all fail. The catalogue is also expected bare: the success and data
// envelope other routes use counts as a wrong shape here.
TEST_F(GatewayDataTest, CatalogThatDoesNotFitTheRecordIsAnUnexpectedShape) {
  const struct {
    const char* name;
    json body;
  } cases[] = {
      {"context window above u32",
       catalog_with({{"id", "m"}, {"name", "M"}, {"contextWindow", 4294967296}})},
      {"negative context window",
       catalog_with({{"id", "m"}, {"name", "M"}, {"contextWindow", -1}})},
      {"fractional context window",
       catalog_with({{"id", "m"}, {"name", "M"}, {"contextWindow", 1.5}})},
      {"no default model",
       [] {
         // Starts from a complete catalogue and removes one key, so the missing defaultModel is
         // the sole reason for the refusal.
         json body = catalog_with(kCatalogModel);
         body.erase("defaultModel");
         return body;
       }()},
      {"wrapped in an envelope", {{"success", true}, {"data", catalog_with(kCatalogModel)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The queued path has no query string although the request carries "?clientRole=desktop_app";
    // the gateway matches the two without it.
    gateway_.queue_json("/api/models/catalog", 200, c.body);
    EXPECT_EQ(call("models_catalog"), "error: Unexpected response shape (HTTP 200)");
  }
  // The other side of the limit: 4294967295 is the largest 32-bit unsigned value and has to come
  // through unchanged, so the check may not refuse one value too early.
  gateway_.queue_json("/api/models/catalog", 200,
                      catalog_with({{"id", "m"}, {"name", "M"}, {"contextWindow", 4294967295}}));
  EXPECT_EQ(json::parse(call("models_catalog"))["providers"][0]["models"][0]["contextWindow"],
            4294967295u);
}

// The gateway sends the keys in reverse order with an unknown "extra" among them. The answer is
// written from the record, so it takes the record's order and drops "extra". A defaultForProvider
// of false is a present value and stays, while the contextWindow that was not sent does not turn
// up as null.
TEST_F(GatewayDataTest, CatalogIsAnsweredWithItsRecordsKeysInTheirOrder) {
  gateway_.queue_json("/api/models/catalog", 200, json::parse(R"({
      "providers": [{"models": [{"defaultForProvider": false, "name": "M", "extra": 1, "id": "m"}],
                     "clientSupported": true, "unavailableReason": "no_user_key",
                     "userConfigured": false, "globallyEnabled": true, "displayName": "P",
                     "provider": "p"}],
      "defaultModel": "m", "defaultProvider": "p", "clientRole": "desktop_app"})"));
  // Compared as text instead of parsed JSON, since the order of the keys is what is being tested.
  EXPECT_EQ(call("models_catalog"),
            R"({"clientRole":"desktop_app","defaultProvider":"p","defaultModel":"m",)"
            R"("providers":[{"provider":"p","displayName":"P","globallyEnabled":true,)"
            R"("userConfigured":false,"clientSupported":true,"unavailableReason":"no_user_key",)"
            R"("models":[{"id":"m","name":"M","defaultForProvider":false}]}]})");
}

// A model without a category answers null for it, unlike the catalogue, where absent optional
// fields are left out. A page that reads both has to handle the two forms.
TEST_F(GatewayDataTest, ProvidersAnswerNullCategoriesAndOnlyTheStatusOfARefusal) {
  const json answer = json::parse(call("models_providers"));
  ASSERT_EQ(answer["providers"].size(), 3u);
  EXPECT_EQ(answer["providers"][0]["models"][0],
            json::parse(R"({"value":"gpt-5.5","label":"GPT-5.5","category":"chat"})"));
  EXPECT_EQ(answer["providers"][1]["models"][0],
            json::parse(R"({"value":"claude-sonnet-4.5","label":"Claude Sonnet 4.5",
                            "category":null})"));
  EXPECT_EQ(answer["providers"][2]["isEnabled"], false);

  // The body carries a message, but this command reports just the status: the answer is "HTTP
  // 404", not "No providers". Compare update_model_selection, which passes the message on.
  gateway_.queue_json("/api/models/providers", 404,
                      {{"success", false}, {"error", {{"message", "No providers"}}}});
  EXPECT_EQ(call("models_providers"), "error: HTTP 404");
  // Nothing is queued for this call; the gateway itself refuses the unknown token.
  EXPECT_EQ(call("models_providers", {{"accessToken", "stale"}}), "error: HTTP 401");
}

// A selection takes two requests in a fixed order: a PUT of the pair to the general preferences,
// then a GET of the AI preferences whose data becomes the answer. Reading first would answer the
// old selection.
TEST_F(GatewayDataTest, ModelSelectionWritesThePairThenAnswersThePreferencesReadAgain) {
  EXPECT_EQ(call("ai_preferences"), R"({"usageMode":"SAAS"})");
  EXPECT_EQ(call("update_model_selection", {{"provider", "openai"}, {"model", "gpt-5.5"}}),
            R"({"aiProvider":"openai","aiModel":"gpt-5.5","usageMode":"SAAS"})");
  const json requests = gateway_.requests();
  // One request comes from the ai_preferences call and two from the update, so the PUT sits at
  // index 1 and the read at index 2.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1]["method"], "PUT");
  EXPECT_EQ(requests[1]["path"], "/api/user/preferences");
  EXPECT_EQ(requests[1]["body"], R"({"aiProvider":"openai","aiModel":"gpt-5.5"})");
  EXPECT_EQ(requests[1]["headers"]["content-type"], "application/json");
  EXPECT_EQ(requests[2]["method"], "GET");
  EXPECT_EQ(requests[2]["path"], "/api/user/preferences/ai");

  // The answer is what the gateway reports after the change, not the pair sent.
  gateway_.queue_json("/api/user/preferences", 200, {{"success", true}});
  // The queued data differs from the pair about to be sent and has no provider, so an answer built
  // from the arguments would not match.
  gateway_.queue_json("/api/user/preferences/ai", 200,
                      {{"success", true}, {"data", {{"aiModel", "gpt-5.5-mini"}}}});
  // Neither value is trimmed or refused for being empty; judging them is left to the gateway.
  EXPECT_EQ(call("update_model_selection", {{"provider", " x "}, {"model", ""}}),
            R"({"aiModel":"gpt-5.5-mini"})");
  // Index 3 is this second update's PUT, following the three requests counted above.
  EXPECT_EQ(gateway_.requests()[3]["body"], R"({"aiProvider":" x ","aiModel":""})");
}

// A refused PUT ends the command with the gateway's message. The request list then holds the PUT
// alone, which shows that no read followed.
TEST_F(GatewayDataTest, RefusedModelSelectionAnswersTheMessageAndReadsNothingBack) {
  gateway_.queue_json("/api/user/preferences", 400,
                      {{"success", false}, {"error", {{"message", "Unknown model"}}}});
  EXPECT_EQ(call("update_model_selection", {{"provider", "openai"}, {"model", "nope"}}),
            "error: Unknown model");
  EXPECT_EQ(seen(), Seen({"PUT /api/user/preferences"}));

  // Here the write succeeds and the read after it comes back without data. The command answers an
  // error although the preference was accepted, so a failure does not prove that nothing changed.
  gateway_.queue_json("/api/user/preferences", 200, {{"success", true}});
  gateway_.queue_json("/api/user/preferences/ai", 200, {{"success", true}});
  EXPECT_EQ(call("update_model_selection", {{"provider", "openai"}, {"model", "gpt-5.5"}}),
            "error: Unexpected response shape (HTTP 200)");
  // A missing argument is refused under the command's own name, and the text gives the key twice;
  // the page receives exactly this wording.
  EXPECT_EQ(call("update_model_selection", {{"provider", "openai"}}),
            "error: invalid args `model` for command `update_model_selection`: command "
            "update_model_selection missing required key model");
}

// Data has to be present but may be empty: an empty object answers "{}", while a successful
// envelope without data is an unexpected shape.
TEST_F(GatewayDataTest, PreferenceReadsNeedDataAndUsageModeIsSentAsGiven) {
  gateway_.queue_json("/api/user/preferences/ai", 200,
                      {{"success", true}, {"data", json::object()}});
  EXPECT_EQ(call("ai_preferences"), "{}");
  gateway_.queue_json("/api/user/preferences/ai", 200, {{"success", true}});
  EXPECT_EQ(call("ai_preferences"), "error: Unexpected response shape (HTTP 200)");

  // A successful update answers null instead of the new preferences, so a caller wanting the
  // stored state has to read it.
  EXPECT_EQ(call("update_usage_mode", {{"usageMode", "PRO"}}), "null");
  EXPECT_EQ(gateway_.requests().back()["body"], R"({"usageMode":"PRO"})");
  // With no reply queued, this answer comes from the gateway's state and proves that the PUT above
  // took effect.
  EXPECT_EQ(call("ai_preferences"), R"({"usageMode":"PRO"})");
  // The envelope holds no message, so the error falls back to the status.
  gateway_.queue_json("/api/user/preferences", 401, {{"success", false}});
  EXPECT_EQ(call("update_usage_mode", {{"usageMode", "BYOK"}}), "error: HTTP 401");
}

// Optional fields of an entry are left out when absent, down to an entry holding just its
// provider. The apiKeys list itself is required, so data without it is an unexpected shape instead
// of an empty list.
TEST_F(GatewayDataTest, ApiKeysAnswerTheStoredEntriesWithoutAbsentFields) {
  EXPECT_EQ(call("api_keys_list"), R"({"apiKeys":[]})");
  // Seeding is tied to the session token and changes what the gateway's own routes answer, which
  // is why the catalogue check below sees the key as well.
  gateway_.seed(token_, {{"apiKeys",
                          {{{"provider", "openai"},
                            {"masked", "sk-...abcd"},
                            {"createdAt", "2025-01-01T00:00:00Z"},
                            {"updatedAt", "2025-01-02T00:00:00Z"}}}}});
  EXPECT_EQ(call("api_keys_list"),
            R"({"apiKeys":[{"provider":"openai","masked":"sk-...abcd",)"
            R"("createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-02T00:00:00Z"}]})");
  // The provider now counts as configured in the catalogue.
  EXPECT_EQ(json::parse(call("models_catalog"))["providers"][0]["userConfigured"], true);

  gateway_.queue_json("/api/user/api-keys", 200,
                      {{"success", true}, {"data", {{"apiKeys", {{{"provider", "x"}}}}}}});
  EXPECT_EQ(call("api_keys_list"), R"({"apiKeys":[{"provider":"x"}]})");
  gateway_.queue_json("/api/user/api-keys", 200, {{"success", true}, {"data", json::object()}});
  EXPECT_EQ(call("api_keys_list"), "error: Unexpected response shape (HTTP 200)");
}

// The limit is held between 1 and 100 and defaults to 50 when omitted or null: 0 is sent as 1, 101
// as 100. The owner surface is trimmed first and then encoded; if nothing is left after trimming,
// the parameter is dropped. "  a&b  " becomes "a%26b", as a bare ampersand would start a new
// parameter.
TEST_F(GatewayDataTest, ConversationsQueryBoundsTheLimitAndTrimsAndEncodesTheOwnerSurface) {
  const struct {
    const char* name;
    json args;
    std::string want_query;
  } cases[] = {
      {"defaults", json::object(), "page=1&limit=50"},
      {"zero", {{"limit", 0}}, "page=1&limit=1"},
      {"hundred", {{"limit", 100}}, "page=1&limit=100"},
      {"above a hundred", {{"limit", 101}}, "page=1&limit=100"},
      {"far above", {{"limit", 4000000000u}}, "page=1&limit=100"},
      {"null limit", {{"limit", nullptr}, {"ownerSurface", nullptr}}, "page=1&limit=50"},
      {"padded surface",
       {{"ownerSurface", " \tdesktop  "}},
       "page=1&limit=50&ownerSurface=desktop"},
      {"blank surface", {{"ownerSurface", "   "}}, "page=1&limit=50"},
      {"ampersand",
       {{"limit", 7}, {"ownerSurface", "  a&b  "}},
       "page=1&limit=7&ownerSurface=a%26b"},
  };
  // The value 4000000000 still fits 32 unsigned bits, so it is cut to 100; a number too large for
  // them is refused instead, as the next test shows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("chat_conversations", c.args),
              R"({"conversations":[],"total":0,"hasMore":false})");
    EXPECT_EQ(gateway_.requests().back()["path"], "/api/chat/conversations?" + c.want_query);
  }
}

// Values that are not 32-bit unsigned integers are errors and are not pulled into range: -1 does
// not become 1, nor 4294967296 become 100. Integers out of range are called an invalid value,
// while fractions and strings are an invalid type, even a string such as "10" that reads as a
// number.
TEST_F(GatewayDataTest, ConversationsRefuseAnInvalidLimitBeforeSendingAnything) {
  const struct {
    json limit;
    std::string want;
  } cases[] = {
      {-1, "invalid value: integer `-1`, expected u32"},
      {1.5, "invalid type: floating point `1.5`, expected u32"},
      {4294967296, "invalid value: integer `4294967296`, expected u32"},
      {"10", "invalid type: string \"10\", expected u32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(call("chat_conversations", {{"limit", c.limit}}),
              "error: invalid args `limit` for command `chat_conversations`: " + c.want);
  }
  // The empty list shows that the argument check comes before the request.
  EXPECT_EQ(seen(), Seen());
}

// The envelope is removed and its data passed on without a check of its shape, so even [1,"two"]
// goes through. Null is the exception: it is treated like missing data.
TEST_F(GatewayDataTest, ConversationsAnswerTheEnvelopeDataAsItCame) {
  gateway_.seed(token_, {{"conversations",
                          {{{"conversationId", "c1"}, {"ownerSurface", "desktop"}, {"title", "T"}},
                           {{"conversationId", "c2"}, {"ownerSurface", "mobile"}}}}});
  EXPECT_EQ(call("chat_conversations", {{"ownerSurface", "desktop"}}),
            R"({"conversations":[{"conversationId":"c1","ownerSurface":"desktop","title":"T"}],)"
            R"("total":1,"hasMore":false})");
  gateway_.queue_json("/api/chat/conversations", 200, {{"success", true}, {"data", {1, "two"}}});
  EXPECT_EQ(call("chat_conversations"), R"([1,"two"])");
  gateway_.queue_json("/api/chat/conversations", 200, {{"success", true}, {"data", nullptr}});
  EXPECT_EQ(call("chat_conversations"), "error: Unexpected response shape (HTTP 200)");
}

TEST_F(GatewayDataTest, PassesTheGatewaysDataOnWithTheKeysInTheOrderTheyCame) {
  const std::string data = R"({"total":1,"items":[{"title":"T","id":"c1"}],"hasMore":false})";
  const std::string envelope = R"({"success":true,"data":)" + data + "}";
  // A repeated key keeps its first place and its last value, as the page reads such text.
  const std::string repeating = R"({"success":true,"data":{"zone":"b","at":1,"zone":"a"}})";
  // The conversations command answers what is under "data", while the usage and billing commands
  // answer the envelope itself, so the same body yields two different results. In the repeating
  // case "zone" arrives as "b" and then "a", and the answer holds "a" in the first position.
  const struct {
    const char* command;
    std::string body;
    std::string want;
  } cases[] = {
      {"chat_conversations", envelope, data},
      {"usage_summary", envelope, envelope},
      {"usage_summary", repeating, R"({"success":true,"data":{"zone":"a","at":1}})"},
      {"billing_portal", envelope, envelope},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The body is given as raw text so that its key order and repeated key reach the command
    // exactly as written; a JSON value could not hold the repeated key. No path is named, so the
    // reply serves whichever route the command calls.
    gateway_.queue_reply({{"status", 200}, {"rawBody", c.body}});
    EXPECT_EQ(call(c.command), c.want);
  }
}

// The id is encoded as one path segment: "a/b c" becomes "a%2Fb%20c". With the slash left bare,
// the request would address a different path.
TEST_F(GatewayDataTest, DeleteEncodesTheWholeIdAndAcceptsAnEmptySuccess) {
  gateway_.seed(token_, {{"conversations", {{{"conversationId", "a/b c"}}}}});
  EXPECT_EQ(call("chat_delete_conversation", {{"conversationId", "a/b c"}}), "null");
  EXPECT_EQ(seen(), Seen({"DELETE /api/chat/conversations/a%2Fb%20c"}));
  EXPECT_EQ(call("chat_conversations"), R"({"conversations":[],"total":0,"hasMore":false})");
  // The conversation is already gone, so the gateway refuses a second delete, and its message
  // reaches the caller.
  EXPECT_EQ(call("chat_delete_conversation", {{"conversationId", "a/b c"}}),
            "error: Conversation not found");

  // A successful reply may be blank or carry data that is ignored; both answer null. On failure
  // the body decides the text: its message if there is one, the status if the envelope has none,
  // and an unexpected shape if the body is empty. An envelope with success false is a refusal even
  // under status 200.
  const struct {
    const char* name;
    int status;
    std::string body;
    std::string want;
  } cases[] = {
      {"line break", 200, "\n", "null"},
      {"envelope with data", 200, R"({"success":true,"data":{"id":"x"}})", "null"},
      {"404 empty", 404, "", "error: Unexpected response shape (HTTP 404)"},
      {"404 without message", 404, R"({"success":false})", "error: HTTP 404"},
      {"refused with 200", 200, R"({"success":false,"error":{"message":"Locked"}})",
       "error: Locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gateway_.queue_reply({{"method", "DELETE"}, {"status", c.status}, {"rawBody", c.body}});
    EXPECT_EQ(call("chat_delete_conversation", {{"conversationId", "x"}}), c.want);
  }
}

// These two commands look at the status and at whether the body is JSON, not at the success flag.
// A refusal sent with 200 is therefore answered whole, and the page has to read the flag itself.
// With 401 the body's message is dropped and just the status remains.
TEST_F(GatewayDataTest, UsageAndBillingAnswerTheWholeBodyOfA2xxReply) {
  const json summary = json::parse(call("usage_summary"));
  EXPECT_EQ(summary["success"], true);
  EXPECT_EQ(summary["data"]["plan"]["code"], "free");
  EXPECT_EQ(call("billing_portal"),
            R"({"success":true,"data":{"url":"https://billing.gateway.invalid/portal"}})");

  const struct {
    const char* name;
    int status;
    std::string body;
    std::string want;
  } cases[] = {
      {"refusal with 200", 200, R"({"success":false,"error":{"message":"nope"}})",
       R"({"success":false,"error":{"message":"nope"}})"},
      {"401", 401, R"({"success":false,"error":{"message":"Expired"}})", "error: HTTP 401"},
      {"plain text", 200, "fine", "error: Unexpected response shape (HTTP 200)"},
  };
  for (const char* command : {"usage_summary", "billing_portal"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.name);
      gateway_.queue_reply({{"status", c.status}, {"rawBody", c.body}});
      EXPECT_EQ(call(command), c.want);
    }
  }
  // Eight requests in all: one for each of the two calls at the top, then three cases for each
  // command. A retry after the 401 or the unreadable body would lengthen the list.
  EXPECT_EQ(seen(),
            Seen({"GET /api/usage/summary", "GET /api/billing/portal", "GET /api/usage/summary",
                  "GET /api/usage/summary", "GET /api/usage/summary", "GET /api/billing/portal",
                  "GET /api/billing/portal", "GET /api/billing/portal"}));
}

TEST_F(GatewayDataTest, ArgumentsAreCheckedBeforeSendingAndTransportFailuresAnswerOneText) {
  // The token is given as a number, so call() leaves it in place and the type check sees it.
  EXPECT_EQ(call("usage_summary", {{"gatewayUrl", gateway_.base_url()}, {"accessToken", 5}}),
            "error: invalid args `accessToken` for command `usage_summary`: invalid type: "
            "integer `5`, expected a string");
  // The address and token are filled in by call(), which leaves conversationId as the one missing
  // argument.
  EXPECT_EQ(call("chat_delete_conversation"),
            "error: invalid args `conversationId` for command `chat_delete_conversation`: command "
            "chat_delete_conversation missing required key conversationId");
  EXPECT_EQ(seen(), Seen());

  // Nothing listens on this port, so the connection fails before there is an HTTP status to
  // report. Commands with different error rules for replies still share one text here, without the
  // port or the system's reason.
  const std::string closed = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
  for (const char* command : {"models_providers", "ai_preferences", "usage_summary"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, {{"gatewayUrl", closed}}), "error: Network request failed");
  }
}

}  // namespace
}  // namespace kestrovale::app::commands::gateway_data
