#include "shell/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kestrovale::shell {
namespace {

using json = nlohmann::ordered_json;

std::string reference(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(JsonTextTest, WritesEveryByteAsTheLibrarySerializerDoes) {
  // Each byte alone, between text, and at either end of a string.
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const std::string byte(1, static_cast<char>(c));
    for (const std::string& text : {byte, "ab" + byte + "cd", byte + "x", "x" + byte}) {
      const json value = {{"data", text}};
      EXPECT_EQ(json_text(value), reference(value));
    }
  }
}

TEST(JsonTextTest, MatchesTheLibrarySerializerOnValuesAndMalformedText) {
  struct Case {
    const char* name;
    json value;
  };
  const Case cases[] = {
      {"scalars",
       json::array({nullptr, true, false, 0, -7, 18446744073709551615u, 2.5, 1e20, -0.0, 1e-7})},
      {"empty", json::array({json::object(), json::array(), ""})},
      {"nested", {{"a", {{"b", json::array({1, {{"c", "d"}}})}}}, {"e", "f"}}},
      {"keys needing escapes", {{"quote\"key", 1}, {"line\nkey", 2}, {"caf\xC3\xA9", 3}}},
      {"valid UTF-8", "h\xC3\xA9llo \xE2\x94\x80 \xF0\x9F\x98\x80 \x7F"},
      {"lone continuation byte", "a\x80z"},
      {"truncated sequence at the end", "abc\xE2\x94"},
      {"overlong form", "\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"invalid key", {{"k\xFF", "v\"\n"}}},
      {"escapes around malformed text", "\"\x01\xFE\\"},
      {"long text", std::string(5000, 'x') + "\t\"" + std::string(5000, '\\')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_text(c.value), reference(c.value));
  }
}

TEST(JsonTextTest, AppendsValidUtf8AsAStringAndRefusesMalformedText) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"line\nquote\"back\\slash\x01\x7F", true},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", true},
      {std::string(4096, 'x') + "\n", true},
      {"cut \xC3", false},
      {"\xA9 lone continuation", false},
      {"\xED\xA0\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = "[";
    EXPECT_EQ(append_utf8_json_string(out, c.text), c.valid);
    EXPECT_EQ(out, c.valid ? "[" + json_text(json(c.text)) : "[");
  }
}

TEST(JsonTextTest, AppendsAfterWhatTheTextHolds) {
  std::string out = "prefix:";
  append_json_text(out, json{{"bad", "\xFF"}, {"n", 1}});
  EXPECT_EQ(out, "prefix:{\"bad\":\"\xEF\xBF\xBD\",\"n\":1}");
}

}  // namespace
}  // namespace kestrovale::shell
