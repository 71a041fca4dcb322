#include "shell/page_bridge.h"

#include <gtest/gtest.h>

#include "shell/invoke_key.h"
#include "support/expected_support.h"

namespace kestrovale::shell {
namespace {

using json = nlohmann::ordered_json;
using testing::ErrorText;

constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr std::string_view kPage = "kestrovale-app://localhost/index.html";

TEST(InvokeKeyTest, EncodesZ85AndMakesTwentyCharacterKeys) {
  const std::uint8_t hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(hello), "HelloWorld");
  const std::string a = new_invoke_key(), b = new_invoke_key();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a, b);
}

TEST(PageBridgeTest, AcceptsOnlyCallsWithTheKeyFromTheAppOrigin) {
  struct Case {
    const char* name;
    std::string message;
    std::string_view page;
    std::string want_error;  // empty: accepted
  };
  const std::string good = json{{"key", kKey}, {"cmd", "get_os_locale"}, {"payload", {}}}.dump();
  const Case cases[] = {
      {"good", good, kPage, ""},
      {"page with query", good, "kestrovale-app://localhost/mobile-preview?port=1", ""},
      {"wrong key", json{{"key", "x"}, {"cmd", "get_os_locale"}, {"payload", {}}}.dump(), kPage,
       "Command get_os_locale not allowed by ACL"},
      {"no key", json{{"cmd", "exec_tool"}, {"payload", {}}}.dump(), kPage,
       "Command exec_tool not allowed by ACL"},
      {"other origin", good, "http://127.0.0.1:5173/", "Command get_os_locale not allowed by ACL"},
      {"look-alike host", good, "kestrovale-app://localhost.evil/",
       "Command get_os_locale not allowed by ACL"},
      {"not json", "{", kPage, "invalid IPC message"},
      {"no command", json{{"key", kKey}}.dump(), kPage, "invalid IPC message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto call = read_bridge_message(c.message, kKey, c.page);
    if (c.want_error.empty()) {
      ASSERT_OK(call);
      EXPECT_EQ(call->command, "get_os_locale");
    } else {
      EXPECT_THAT(call, ErrorText(c.want_error));
    }
  }
}

TEST(PageBridgeTest, CarriesByteBodiesAndSplicesTheKeyAsAStringLiteral) {
  auto call = read_bridge_message(json{{"key", kKey}, {"cmd", "c"}, {"bytes", {1, 2, 255}}}.dump(),
                                  kKey, kPage);
  ASSERT_OK(call);
  EXPECT_EQ(std::get<Bytes>(call->body), (Bytes{1, 2, 255}));
  EXPECT_THAT(
      read_bridge_message(json{{"key", kKey}, {"cmd", "c"}, {"bytes", {256}}}.dump(), kKey, kPage),
      ErrorText("invalid IPC message"));

  const std::string script = bridge_script("ab\"c");
  EXPECT_NE(script.find(R"(const key = "ab\"c";)"), std::string::npos);
  EXPECT_NE(script.find("window.webkit.messageHandlers.kestrovale"), std::string::npos);
}

TEST(PageBridgeTest, WritesRepliesAndCallbacksWithTheKeysInTheValuesOrder) {
  const json value = {{"success", true}, {"result", {{"path", "a"}, {"content", "x"}}}};
  EXPECT_EQ(reply_envelope(true, value),
            R"({"ok":true,"value":{"success":true,"result":{"path":"a","content":"x"}}})");
  EXPECT_EQ(reply_envelope(false, "no"), R"({"ok":false,"value":"no"})");
  EXPECT_EQ(callback_script(7, {{"kind", "status"}, {"status", "connecting"}}),
            "window.__KESTROVALE__&&window.__KESTROVALE__.runCallback(7,"
            R"({"kind":"status","status":"connecting"});)");
}

}  // namespace
}  // namespace kestrovale::shell
