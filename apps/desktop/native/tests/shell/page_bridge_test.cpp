#include "shell/page_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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

TEST(PageBridgeTest, WritesCallbackScriptsInAsciiWithTheSameValues) {
  constexpr std::string_view kOpen = "window.__KESTROVALE__&&window.__KESTROVALE__.runCallback(7,";
  const auto payload_of = [&](const std::string& script) {
    EXPECT_TRUE(script.starts_with(kOpen) && script.ends_with(");")) << script;
    return script.substr(kOpen.size(), script.size() - kOpen.size() - 2);
  };
  // Characters of one to four bytes, at the start, inside and at the end of eight-byte words.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain text of more than eight bytes\n", R"("plain text of more than eight bytes\n")"},
      {"\u00e9", R"("\u00e9")"},
      {"ok \u2713 done", R"("ok \u2713 done")"},
      {"12345678\U0001F600", R"("12345678\ud83d\ude00")"},
      {"line\u2028separator\u2029", R"("line\u2028separator\u2029")"},
      {"\u4e2d\u6587", R"("\u4e2d\u6587")"},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(payload_of(callback_script(7, json(text))), want) << text;
  }
  // Keys and values alike; the page reads back exactly the value written.
  const json value = {
      {"\u043a\u043b\u044e\u0447", "a\u00e9b"},
      {"data", std::string(100, 'x') + "\u2713\n\U0001F680" + std::string(13, 'y')}};
  const std::string payload = payload_of(callback_script(7, value));
  EXPECT_TRUE(std::all_of(payload.begin(), payload.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
  EXPECT_EQ(json::parse(payload), value);
  // Text that is not UTF-8 never reaches the page as it is.
  EXPECT_EQ(payload_of(callback_script_of_text(7, "\"a\xff\xe2\x9c\"")),
            R"("a\ufffd\ufffd\ufffd")");
}

}  // namespace
}  // namespace kestrovale::shell
