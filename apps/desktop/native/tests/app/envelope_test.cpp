/*
 * Checks how gateway replies, given as an HTTP status and a body, turn into a value or an error
 * text. The same table of replies goes through three readers, one for the data, one for success
 * alone and one for the whole JSON value, which shows where they disagree. Further tests cover a
 * variant that accepts empty bodies, and typed reads into a small record whose field list is
 * declared in the middle of the file, ahead of the tests that use it.
 */
#include "src/gateway/envelope.h"

#include <gtest/gtest.h>

#include "support/expected_support.h"

namespace kestrovale::app::gateway {
namespace {

using json = nlohmann::ordered_json;

// Each reader's answer: the value's JSON text (null for success without a value) or the error.
struct Want {
  // These are texts as outcome() prints them: compact JSON for a value, "ok" for success without
  // one, and "error: " followed by the message for a failure.
  std::string data;
  std::string success;
  std::string value;
};

struct Case {
  const char* name;
  std::uint16_t status;
  std::string body;
  Want want;
};

std::string outcome(const os::Result<json>& r) {
  return r.has_value() ? r->dump() : "error: " + r.error().text;
}
std::string outcome(const os::Result<void>& r) {
  return r.has_value() ? "ok" : "error: " + r.error().text;
}

// The value reader looks at the status first and ignores the envelope, so a 401 with a message
// gives "HTTP 401", and a bare 42 or a false success passes at 200. The other two want a
// well-formed envelope before anything else: a repeated key or an error object without a message
// spoils it even when success is true. In a sound envelope the refusal's own message is preferred,
// then "HTTP" and the status. Null data counts as absent for the data reader but not for the
// success reader.
const Case kCases[] = {
    {"data",
     200,
     R"({"success":true,"data":{"a":1}})",
     {R"({"a":1})", "ok", R"({"success":true,"data":{"a":1}})"}},
    {"keys out of order",
     200,
     R"({"success":true,"data":{"z":1,"y":{"b":2,"a":[{"d":3,"c":4}]}}})",
     {R"({"z":1,"y":{"b":2,"a":[{"d":3,"c":4}]}})", "ok",
      R"({"success":true,"data":{"z":1,"y":{"b":2,"a":[{"d":3,"c":4}]}}})"}},
    {"null data",
     200,
     R"({"success":true,"data":null})",
     {"error: Unexpected response shape (HTTP 200)", "ok", R"({"success":true,"data":null})"}},
    {"refused without message",
     200,
     R"({"success":false})",
     {"error: HTTP 200", "error: HTTP 200", R"({"success":false})"}},
    {"refused with message",
     401,
     R"({"success":false,"error":{"message":"Token expired"}})",
     {"error: Token expired", "error: Token expired", "error: HTTP 401"}},
    {"no success key",
     400,
     R"({"error":{"message":"Bad"}})",
     {"error: Unexpected response shape (HTTP 400)", "error: Unexpected response shape (HTTP 400)",
      "error: HTTP 400"}},
    {"error without message",
     200,
     R"({"success":true,"data":{},"error":{"code":5}})",
     {"error: Unexpected response shape (HTTP 200)", "error: Unexpected response shape (HTTP 200)",
      R"({"success":true,"data":{},"error":{"code":5}})"}},
    {"html error page",
     503,
     "<html><body>Service Unavailable</body></html>",
     {"error: Unexpected response shape (HTTP 503)", "error: Unexpected response shape (HTTP 503)",
      "error: HTTP 503"}},
    {"second object after the envelope",
     200,
     R"({"success":true,"data":1} {"x":2})",
     {"error: Unexpected response shape (HTTP 200)", "error: Unexpected response shape (HTTP 200)",
      "error: Unexpected response shape (HTTP 200)"}},
    {"duplicated key",
     200,
     R"({"success":true,"data":1,"success":true})",
     {"error: Unexpected response shape (HTTP 200)", "error: Unexpected response shape (HTTP 200)",
      R"({"success":true,"data":1})"}},
    {"empty 204",
     204,
     "",
     {"error: Unexpected response shape (HTTP 204)", "error: Unexpected response shape (HTTP 204)",
      "error: Unexpected response shape (HTTP 204)"}},
    {"success with error status",
     500,
     R"({"success":true,"data":1})",
     {"error: HTTP 500", "error: HTTP 500", "error: HTTP 500"}},
    {"trailing whitespace",
     201,
     "{\"success\":true,\"data\":[]} \n",
     {"[]", "ok", R"({"success":true,"data":[]})"}},
    {"a bare value",
     200,
     "42",
     {"error: Unexpected response shape (HTTP 200)", "error: Unexpected response shape (HTTP 200)",
      "42"}},
};

TEST(EnvelopeTest, ReadersAnswerEachReplyAsTheTableSays) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(read_envelope_data<json>(c.status, c.body)), c.want.data);
    EXPECT_EQ(outcome(expect_envelope_success(c.status, c.body)), c.want.success);
    EXPECT_EQ(outcome(read_envelope_value(c.status, c.body)), c.want.value);
  }
}

TEST(EnvelopeTest, SuccessOrEmptyAlsoAcceptsAnEmpty2xxBody) {
  // This test reads the success column and leaves the other two blank. A body of just a line break
  // counts as empty, but emptiness is accepted for a 2xx status and not for 404.
  const Case cases[] = {
      {"204 empty", 204, "", {"", "ok", ""}},
      {"200 line break", 200, "\r\n", {"", "ok", ""}},
      {"200 with data", 200, R"({"success":true,"data":{"id":"c"}})", {"", "ok", ""}},
      {"404 empty", 404, "", {"", "error: Unexpected response shape (HTTP 404)", ""}},
      {"404 refused", 404, R"({"success":false})", {"", "error: HTTP 404", ""}},
      {"200 refused",
       200,
       R"({"success":false,"error":{"message":"Gone"}})",
       {"", "error: Gone", ""}},
      {"502 page", 502, "<html></html>", {"", "error: Unexpected response shape (HTTP 502)", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(expect_envelope_success_or_empty(c.status, c.body)), c.want.success);
  }
}

// The name is required and the nickname may be left out, which gives the tests below one field of
// each kind.
struct Named {
  std::string name;
  std::optional<std::string> nickname;
};

}  // namespace
}  // namespace kestrovale::app::gateway

namespace kestrovale::app::args {
// A specialization has to be declared in a namespace that encloses its template, so the test's own
// namespaces are closed before it and reopened after. It must also come before the first read into
// Named.
template <>
struct Record<gateway::Named> {
  static constexpr std::string_view kName = "Named";
  static constexpr auto fields() {
    // Each entry ties a JSON key to the member it fills.
    return std::make_tuple(field("name", &gateway::Named::name),
                           field("nickname", &gateway::Named::nickname));
  }
};
}  // namespace kestrovale::app::args

namespace kestrovale::app::gateway {
namespace {

TEST(EnvelopeTest, DataThatDoesNotFitTheRecordMakesTheWholeEnvelopeUnreadable) {
  using kestrovale::testing::ErrorText;
  // The envelope is sound, but the record's required name is missing, so the reply is reported as
  // a bad shape and not as a missing field.
  EXPECT_THAT(read_envelope_data<Named>(200, R"({"success":true,"data":{"nickname":"x"}})"),
              ErrorText("Unexpected response shape (HTTP 200)"));
  // Even a refusal is unreadable when its data does not fit.
  EXPECT_THAT(read_envelope_data<Named>(
                  401, R"({"success":false,"data":{"name":5},"error":{"message":"Nope"}})"),
              ErrorText("Unexpected response shape (HTTP 401)"));
  // The unknown key "x" is ignored whatever its value, and the absent nickname stays unset.
  auto named = read_envelope_data<Named>(200, R"({"success":true,"data":{"name":"n","x":[1]}})");
  ASSERT_OK(named);
  EXPECT_EQ(named->name, "n");
  EXPECT_EQ(named->nickname, std::nullopt);
}

TEST(EnvelopeTest, BareReplyIsTheRecordItselfAndIgnoresErrorBodies) {
  using kestrovale::testing::ErrorText;
  auto named = read_bare_reply<Named>(200, R"({"name":"n","extra":true})");
  ASSERT_OK(named);
  EXPECT_EQ(named->name, "n");
  // The body carries the message "Nope", but a failing status is reported by its number alone.
  EXPECT_THAT(read_bare_reply<Named>(404, R"({"success":false,"error":{"message":"Nope"}})"),
              ErrorText("HTTP 404"));
  // An envelope is not unwrapped here: its name lies under "data", so the top-level object lacks
  // the required field.
  EXPECT_THAT(read_bare_reply<Named>(200, R"({"success":true,"data":{"name":"n"}})"),
              ErrorText("Unexpected response shape (HTTP 200)"));
  EXPECT_THAT(read_bare_reply<Named>(200, ""), ErrorText("Unexpected response shape (HTTP 200)"));
}

}  // namespace
}  // namespace kestrovale::app::gateway
