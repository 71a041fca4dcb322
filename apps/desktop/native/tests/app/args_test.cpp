#include "src/args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/expected_support.h"

namespace kestrovale::app::args {
namespace {

struct LoginData {
  std::string access_token;
  std::string refresh_token;
  std::uint64_t expires_in = 0;
};

struct WsConnectOpts {
  std::string url;
  std::optional<std::string> token;
  std::optional<std::string> workspace_root;
  std::optional<std::string> workspace_id;
  std::optional<std::string> session_token;
  std::optional<std::uint64_t> last_seq;
  bool resuming = false;
  std::optional<std::string> device_id;
  std::optional<std::string> platform;
  std::optional<std::string> client_version;
};

// Tool-argument style: snake_case keys with camelCase aliases, unknown keys refused.
struct ReadRangeArgs {
  std::string path;
  std::optional<std::uint32_t> start_line;
  std::optional<std::uint32_t> end_line;
};

// A field with two aliases, a usize and a u64.
struct CommandArgs {
  std::string command;
  std::optional<std::string> working_dir;
  std::optional<Usize> line;
};

struct OneField {
  std::string a;
};
struct TwoFields {
  std::string a;
  std::string b;
};
struct NoFields {};

enum class Mode { kFast, kSafe, kAuto };

struct Entry {
  std::string name;
  Mode mode = Mode::kSafe;
};

struct Manifest {
  std::uint32_t version = 0;
  std::vector<Entry> entries;
  std::map<std::string, Entry> by_slug;
};

}  // namespace

template <>
struct Record<LoginData> {
  static constexpr std::string_view kName = "LoginData";
  static constexpr auto fields() {
    return std::make_tuple(field("accessToken", &LoginData::access_token),
                           field("refreshToken", &LoginData::refresh_token),
                           field("expiresIn", &LoginData::expires_in));
  }
};

template <>
struct Record<WsConnectOpts> {
  static constexpr std::string_view kName = "WsConnectOpts";
  static constexpr auto fields() {
    return std::make_tuple(field("url", &WsConnectOpts::url), field("token", &WsConnectOpts::token),
                           field("workspaceRoot", &WsConnectOpts::workspace_root),
                           field("workspaceId", &WsConnectOpts::workspace_id),
                           field("sessionToken", &WsConnectOpts::session_token),
                           field("lastSeq", &WsConnectOpts::last_seq),
                           field("resuming", &WsConnectOpts::resuming).with_default(),
                           field("deviceId", &WsConnectOpts::device_id),
                           field("platform", &WsConnectOpts::platform),
                           field("clientVersion", &WsConnectOpts::client_version));
  }
};

template <>
struct Record<ReadRangeArgs> {
  static constexpr std::string_view kName = "ReadRangeArgs";
  static constexpr bool kDenyUnknownFields = true;
  static constexpr auto fields() {
    return std::make_tuple(field("path", &ReadRangeArgs::path),
                           field("start_line", &ReadRangeArgs::start_line).alias("startLine"),
                           field("end_line", &ReadRangeArgs::end_line).alias("endLine"));
  }
};

template <>
struct Record<CommandArgs> {
  static constexpr std::string_view kName = "CommandArgs";
  static constexpr bool kDenyUnknownFields = true;
  static constexpr auto fields() {
    return std::make_tuple(
        field("command", &CommandArgs::command),
        field("working_dir", &CommandArgs::working_dir).alias("workingDir").alias("cwd"),
        field("line", &CommandArgs::line).with_default());
  }
};

template <>
struct Record<OneField> {
  static constexpr std::string_view kName = "OneField";
  static constexpr bool kDenyUnknownFields = true;
  static constexpr auto fields() { return std::make_tuple(field("a", &OneField::a)); }
};

template <>
struct Record<TwoFields> {
  static constexpr std::string_view kName = "TwoFields";
  static constexpr bool kDenyUnknownFields = true;
  static constexpr auto fields() {
    return std::make_tuple(field("a", &TwoFields::a), field("b", &TwoFields::b));
  }
};

template <>
struct Record<NoFields> {
  static constexpr std::string_view kName = "NoFields";
  static constexpr bool kDenyUnknownFields = true;
  static constexpr auto fields() { return std::tuple<>(); }
};

template <>
struct Variants<Mode> {
  static constexpr std::string_view kName = "Mode";
  static constexpr std::array kList{variant("fast", Mode::kFast), variant("safe", Mode::kSafe),
                                    variant("auto", Mode::kAuto)};
};

template <>
struct Record<Entry> {
  static constexpr std::string_view kName = "Entry";
  static constexpr auto fields() {
    return std::make_tuple(field("name", &Entry::name), field("mode", &Entry::mode).with_default());
  }
};

template <>
struct Record<Manifest> {
  static constexpr std::string_view kName = "Manifest";
  static constexpr auto fields() {
    return std::make_tuple(field("version", &Manifest::version),
                           field("entries", &Manifest::entries),
                           field("bySlug", &Manifest::by_slug).with_default());
  }
};

namespace {

using ::kestrovale::testing::ErrorIs;
using ::testing::Optional;

template <class T>
std::string failure_of(const nlohmann::ordered_json& input) {
  auto r = read<T>(input);
  if (r.has_value()) return "<read succeeded>";
  if (r.error().kind != os::ErrorKind::Invalid) return "<not Invalid> " + r.error().text;
  return r.error().text;
}

template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// A failing row prints as its name rather than as raw bytes.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

struct ReadFailureCase {
  const char* name;
  const char* input;  // JSON text
  std::string (*read)(const nlohmann::ordered_json&);
  const char* want;
};

const ReadFailureCase kReadFailureCases[] = {
    // Scalars.
    {"StringFromNull", "null", failure_of<std::string>, "invalid type: null, expected a string"},
    {"BoolFromString", R"("yes")", failure_of<bool>,
     R"(invalid type: string "yes", expected a boolean)"},
    {"U8FromBool", "true", failure_of<std::uint8_t>, "invalid type: boolean `true`, expected u8"},
    {"U16TooLarge", "70000", failure_of<std::uint16_t>,
     "invalid value: integer `70000`, expected u16"},
    {"U32Negative", "-1", failure_of<std::uint32_t>, "invalid value: integer `-1`, expected u32"},
    {"I32TooLarge", "3000000000", failure_of<std::int32_t>,
     "invalid value: integer `3000000000`, expected i32"},
    {"I64FromFraction", "2.5", failure_of<std::int64_t>,
     "invalid type: floating point `2.5`, expected i64"},
    {"U32FromWholeFloat", "1.0", failure_of<std::uint32_t>,
     "invalid type: floating point `1.0`, expected u32"},
    {"U8FromHugeFloat", "1e20", failure_of<std::uint8_t>,
     "invalid type: floating point `1e20`, expected u8"},
    {"U64BeyondItsRange", "18446744073709551616", failure_of<std::uint64_t>,
     "invalid type: floating point `1.8446744073709552e19`, expected u64"},
    {"I64FromLongDecimal", "-123456789012.5", failure_of<std::int64_t>,
     "invalid type: floating point `-123456789012.5`, expected i64"},
    {"I64FromSmallFloat", "0.0001", failure_of<std::int64_t>,
     "invalid type: floating point `0.0001`, expected i64"},
    {"I64FromTinyFloat", "0.0000001", failure_of<std::int64_t>,
     "invalid type: floating point `1e-7`, expected i64"},
    {"UsizeFromString", R"("b")", failure_of<Usize>, R"(invalid type: string "b", expected usize)"},
    {"UsizeNegative", "-1", failure_of<Usize>, "invalid value: integer `-1`, expected usize"},
    {"UsizeFromFraction", "1.5", failure_of<Usize>,
     "invalid type: floating point `1.5`, expected usize"},
    {"F64FromString", R"("1.5")", failure_of<double>,
     R"(invalid type: string "1.5", expected f64)"},
    {"StringEscapedAsRustDebug", R"("q\"b\\n\n\r\t\u0000\u0001\u007f'é\u00a0e\u0301🦀")",
     failure_of<std::uint16_t>,
     R"x(invalid type: string "q\"b\\n\n\r\t\0\u{1}\u{7f}'é\u{a0}e\u{301}🦀", expected u16)x"},
    {"OptionalReportsItsInnerType", "true", failure_of<std::optional<std::string>>,
     "invalid type: boolean `true`, expected a string"},
    {"SequenceFromMap", "{}", failure_of<std::vector<std::string>>,
     "invalid type: map, expected a sequence"},
    {"SequenceElement", R"(["a", 1])", failure_of<std::vector<std::string>>,
     "invalid type: integer `1`, expected a string"},
    {"MapFromSequence", "[]", failure_of<std::map<std::string, std::uint32_t>>,
     "invalid type: sequence, expected a map"},

    // Records as a whole.
    {"RecordFromString", R"("abc")", failure_of<WsConnectOpts>,
     R"(invalid type: string "abc", expected struct WsConnectOpts)"},
    {"RecordFromNull", "null", failure_of<WsConnectOpts>,
     "invalid type: null, expected struct WsConnectOpts"},
    {"RecordMissingField", R"({"token": "t"})", failure_of<WsConnectOpts>, "missing field `url`"},
    {"RecordMissingFieldInDeclarationOrder", R"({"expiresIn": 5})", failure_of<LoginData>,
     "missing field `accessToken`"},
    {"RecordFieldOfWrongType", R"({"url": "wss://h", "lastSeq": -3})", failure_of<WsConnectOpts>,
     "invalid value: integer `-3`, expected u64"},

    // Records given as arrays.
    {"ArrayTooShort", R"(["a", "b"])", failure_of<LoginData>,
     "invalid length 2, expected struct LoginData with 3 elements"},
    {"ArrayEmpty", "[]", failure_of<LoginData>,
     "invalid length 0, expected struct LoginData with 3 elements"},
    {"ArrayEmptyForOneField", "[]", failure_of<OneField>,
     "invalid length 0, expected struct OneField with 1 element"},
    {"ArrayOptionalMembersStillPositional", R"(["p"])", failure_of<ReadRangeArgs>,
     "invalid length 1, expected struct ReadRangeArgs with 3 elements"},
    {"ArrayTooLong", R"(["a", "b", 1, 2])", failure_of<LoginData>,
     "invalid length 4, expected fewer elements in array"},
    {"ArrayElementBeforeLength", R"(["a", true, 1, 2])", failure_of<LoginData>,
     "invalid type: boolean `true`, expected a string"},

    // Duplicate and unknown fields.
    {"DuplicateThroughAlias", R"({"path": "p", "start_line": 1, "startLine": 2})",
     failure_of<ReadRangeArgs>, "duplicate field `start_line`"},
    {"UnknownFieldOneOfNamesAndAliases", R"({"path": "p", "limit": 3})", failure_of<ReadRangeArgs>,
     "unknown field `limit`, expected one of `path`, `startLine`, `start_line`, `endLine`, "
     "`end_line`"},
    {"DuplicateThroughTwoAliases", R"({"command": "x", "cwd": "a", "workingDir": null})",
     failure_of<CommandArgs>, "duplicate field `working_dir`"},
    {"UnknownFieldListsEveryAliasSorted", R"({"timeout": 1})", failure_of<CommandArgs>,
     "unknown field `timeout`, expected one of `command`, `cwd`, `workingDir`, `working_dir`, "
     "`line`"},
    {"UnknownFieldOfTwo", R"({"c": "x"})", failure_of<TwoFields>,
     "unknown field `c`, expected `a` or `b`"},
    {"UnknownFieldOfOne", R"({"b": "x"})", failure_of<OneField>, "unknown field `b`, expected `a`"},
    {"UnknownFieldOfNone", R"({"x": 1})", failure_of<NoFields>,
     "unknown field `x`, there are no fields"},
    {"UnknownFieldBeforeMissingField", R"({"limit": 3})", failure_of<ReadRangeArgs>,
     "unknown field `limit`, expected one of `path`, `startLine`, `start_line`, `endLine`, "
     "`end_line`"},
    {"KeysWalkedInSortedOrderValueFirst", R"({"zzz": 1, "path": 5})", failure_of<ReadRangeArgs>,
     "invalid type: integer `5`, expected a string"},
    {"KeysWalkedInSortedOrderUnknownFirst", R"({"path": 5, "aaa": 1})", failure_of<ReadRangeArgs>,
     "unknown field `aaa`, expected one of `path`, `startLine`, `start_line`, `endLine`, "
     "`end_line`"},

    // Nested records, sequences and maps report the innermost failure alone.
    {"NestedFieldOfWrongType", R"({"version": 1, "entries": [{"name": "a"}, {"name": 2}]})",
     failure_of<Manifest>, "invalid type: integer `2`, expected a string"},
    {"NestedRecordFromString", R"({"version": 1, "entries": ["x"]})", failure_of<Manifest>,
     R"(invalid type: string "x", expected struct Entry)"},
    {"NestedMissingField", R"({"version": 1, "entries": [], "bySlug": {"s": {}}})",
     failure_of<Manifest>, "missing field `name`"},
    {"NestedUnknownVariant", R"({"version": 1, "entries": [{"name": "a", "mode": "slow"}]})",
     failure_of<Manifest>, "unknown variant `slow`, expected one of `fast`, `safe`, `auto`"},

    // Enums of plain variants.
    {"VariantFromNumber", "1", failure_of<Mode>,
     "invalid type: integer `1`, expected string or map"},
    {"VariantFromEmptyMap", "{}", failure_of<Mode>,
     "invalid value: map, expected map with a single key"},
    {"VariantWithPayload", R"({"fast": 1})", failure_of<Mode>,
     "invalid type: integer `1`, expected unit"},
    {"VariantNameCheckedBeforePayload", R"({"slow": 1})", failure_of<Mode>,
     "unknown variant `slow`, expected one of `fast`, `safe`, `auto`"},
};

class ReadFailureTest : public ::testing::TestWithParam<ReadFailureCase> {};

TEST_P(ReadFailureTest, ReportsSerdeWording) {
  const ReadFailureCase& c = GetParam();
  EXPECT_EQ(c.read(nlohmann::ordered_json::parse(c.input)), c.want);
}

INSTANTIATE_TEST_SUITE_P(ArgsTest, ReadFailureTest, ::testing::ValuesIn(kReadFailureCases),
                         case_name<ReadFailureCase>);

TEST(ArgsTest, ReadsScalarsAtTheEdgesOfTheirRange) {
  EXPECT_THAT(read<std::uint64_t>(nlohmann::ordered_json::parse("18446744073709551615")).value(),
              18446744073709551615ULL);
  EXPECT_EQ(read<std::int64_t>(nlohmann::ordered_json::parse("-9223372036854775808")).value(),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(read<std::uint16_t>(nlohmann::ordered_json::parse("65535")).value(), 65535);
  EXPECT_EQ(read<std::int32_t>(nlohmann::ordered_json::parse("-2147483648")).value(),
            std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(read<double>(nlohmann::ordered_json::parse("3")).value(), 3.0);
  EXPECT_EQ(read<double>(nlohmann::ordered_json::parse("-3")).value(), -3.0);
  EXPECT_EQ(read<std::optional<std::string>>(nlohmann::ordered_json()).value(), std::nullopt);
  EXPECT_EQ(read<nlohmann::ordered_json>(nlohmann::ordered_json::parse(R"({"a": [1]})")).value(),
            nlohmann::ordered_json::parse(R"({"a": [1]})"));
}

TEST(ArgsTest, ReadsRecordsFromObjectsIgnoringUnknownKeys) {
  ASSERT_OK_AND_ASSIGN(const WsConnectOpts opts,
                       read<WsConnectOpts>(nlohmann::ordered_json::parse(R"({
    "url": "wss://gw", "token": null, "workspaceRoot": "/w", "lastSeq": 41,
    "clientVersion": "1.2.3", "surprise": {"nested": true}})")));
  EXPECT_EQ(opts.url, "wss://gw");
  EXPECT_EQ(opts.token, std::nullopt);
  EXPECT_THAT(opts.workspace_root, Optional(std::string("/w")));
  EXPECT_EQ(opts.workspace_id, std::nullopt);
  EXPECT_THAT(opts.last_seq, Optional(41u));
  EXPECT_FALSE(opts.resuming);
  EXPECT_THAT(opts.client_version, Optional(std::string("1.2.3")));

  ASSERT_OK_AND_ASSIGN(const ReadRangeArgs range,
                       read<ReadRangeArgs>(nlohmann::ordered_json::parse(
                           R"({"path": "a.txt", "startLine": 3, "end_line": 9})")));
  EXPECT_EQ(range.path, "a.txt");
  EXPECT_THAT(range.start_line, Optional(3u));
  EXPECT_THAT(range.end_line, Optional(9u));

  for (const char* key : {"working_dir", "workingDir", "cwd"}) {
    SCOPED_TRACE(key);
    ASSERT_OK_AND_ASSIGN(const CommandArgs command,
                         read<CommandArgs>({{"command", "ls"}, {key, "src"}, {"line", 7}}));
    EXPECT_THAT(command.working_dir, Optional(std::string("src")));
    EXPECT_THAT(command.line, Optional(Usize{7}));
  }

  ASSERT_OK_AND_ASSIGN(const Manifest manifest, read<Manifest>(nlohmann::ordered_json::parse(R"({
    "version": 2, "entries": [{"name": "a", "mode": {"fast": null}}, {"name": "b"}],
    "bySlug": {"s": {"name": "c", "mode": "auto"}}})")));
  ASSERT_EQ(manifest.entries.size(), 2u);
  EXPECT_EQ(manifest.entries[0].mode, Mode::kFast);
  EXPECT_EQ(manifest.entries[1].mode, Mode::kSafe);  // the member initialiser is the default
  EXPECT_EQ(manifest.by_slug.at("s").mode, Mode::kAuto);
}

TEST(ArgsTest, ReadsRecordsFromArraysByPosition) {
  ASSERT_OK_AND_ASSIGN(const LoginData login,
                       read<LoginData>(nlohmann::ordered_json::parse(R"(["at", "rt", 3600])")));
  EXPECT_EQ(login.access_token, "at");
  EXPECT_EQ(login.refresh_token, "rt");
  EXPECT_EQ(login.expires_in, 3600u);

  ASSERT_OK_AND_ASSIGN(const Entry entry, read<Entry>(nlohmann::ordered_json::parse(R"(["x"])")));
  EXPECT_EQ(entry.name, "x");
  EXPECT_EQ(entry.mode, Mode::kSafe);
}

// Keyed command arguments.

template <class T>
std::string key_failure_of(std::string_view command, std::string_view key,
                           const shell::InvokeBody& body) {
  auto r = read_key<T>(command, key, body);
  if (r.has_value()) return "<read succeeded>";
  if (r.error().kind != os::ErrorKind::Invalid) return "<not Invalid> " + r.error().text;
  return r.error().text;
}

std::string channel_failure_of(std::string_view command, std::string_view key,
                               const shell::InvokeBody& body) {
  auto r = parse_channel_id(command, key, body);
  if (r.has_value()) return "<read succeeded>";
  if (r.error().kind != os::ErrorKind::Invalid) return "<not Invalid> " + r.error().text;
  return r.error().text;
}

shell::InvokeBody json_body(std::string_view text) { return nlohmann::ordered_json::parse(text); }

struct KeyFailureCase {
  const char* name;
  const char* command;
  const char* key;
  const char* payload;  // JSON text, or nullptr for a raw bytes payload
  std::string (*read)(std::string_view, std::string_view, const shell::InvokeBody&);
  const char* want;
};

const KeyFailureCase kKeyFailureCases[] = {
    {"RecordGivenAsString", "ws_connect", "opts", R"({"opts": "abc"})",
     key_failure_of<WsConnectOpts>,
     R"(invalid args `opts` for command `ws_connect`: invalid type: string "abc", )"
     "expected struct WsConnectOpts"},
    {"RecordFieldFailure", "ws_connect", "opts", R"({"opts": {"url": 1}})",
     key_failure_of<WsConnectOpts>,
     "invalid args `opts` for command `ws_connect`: invalid type: integer `1`, expected a string"},
    {"RequiredKeyAbsent", "auth_login", "email", R"({"gatewayUrl": "https://gw"})",
     key_failure_of<std::string>,
     "invalid args `email` for command `auth_login`: command auth_login missing required key "
     "email"},
    {"PayloadNotAnObject", "auth_login", "email", R"(["email"])", key_failure_of<std::string>,
     "invalid args `email` for command `auth_login`: command auth_login missing required key "
     "email"},
    {"RequiredKeyNull", "auth_login", "email", R"({"email": null})", key_failure_of<std::string>,
     "invalid args `email` for command `auth_login`: invalid type: null, expected a string"},
    {"BytesPayload", "auth_login", "email", nullptr, key_failure_of<std::string>,
     "invalid args `email` for command `auth_login`: command auth_login expected a value for key "
     "email but the IPC call used a bytes payload"},
    {"BytesPayloadForOptional", "system_set_badge_count", "count", nullptr,
     key_failure_of<std::optional<std::int64_t>>,
     "invalid args `count` for command `system_set_badge_count`: command system_set_badge_count "
     "expected a value for key count but the IPC call used a bytes payload"},
    {"OptionalOfWrongType", "system_set_badge_count", "count", R"({"count": 2.5})",
     key_failure_of<std::optional<std::int64_t>>,
     "invalid args `count` for command `system_set_badge_count`: invalid type: floating point "
     "`2.5`, expected i64"},
    {"ChannelAbsent", "ws_connect", "events", R"({"opts": {}})", channel_failure_of,
     "invalid args `events` for command `ws_connect`: command ws_connect missing required key "
     "events"},
    {"ChannelNotAString", "ws_connect", "events", R"({"events": 7})", channel_failure_of,
     "invalid args `events` for command `ws_connect`: invalid type: integer `7`, expected a "
     "string"},
    {"ChannelWithoutPrefix", "ws_connect", "events", R"({"events": "7"})", channel_failure_of,
     "invalid args `events` for command `ws_connect`: invalid channel value `7`, expected a string "
     "in the `__CHANNEL__:ID` format"},
    {"ChannelIdNotANumber", "ws_connect", "events", R"({"events": "__CHANNEL__:x1"})",
     channel_failure_of,
     "invalid args `events` for command `ws_connect`: invalid channel value `__CHANNEL__:x1`, "
     "expected a string in the `__CHANNEL__:ID` format"},
    {"ChannelIdBeyondU32", "ws_connect", "events", R"({"events": "__CHANNEL__:4294967296"})",
     channel_failure_of,
     "invalid args `events` for command `ws_connect`: invalid channel value "
     "`__CHANNEL__:4294967296`, expected a string in the `__CHANNEL__:ID` format"},
};

class KeyFailureTest : public ::testing::TestWithParam<KeyFailureCase> {};

TEST_P(KeyFailureTest, ReportsInvalidArgs) {
  const KeyFailureCase& c = GetParam();
  const shell::InvokeBody body =
      c.payload == nullptr ? shell::InvokeBody(shell::Bytes{1, 2, 3}) : json_body(c.payload);
  EXPECT_EQ(c.read(c.command, c.key, body), c.want);
}

INSTANTIATE_TEST_SUITE_P(ArgsTest, KeyFailureTest, ::testing::ValuesIn(kKeyFailureCases),
                         case_name<KeyFailureCase>);

TEST(ArgsTest, ReadKeyReadsValuesAndTakesNullOrAbsentOptionalsAsNone) {
  const shell::InvokeBody body =
      json_body(R"({"email": "a@b.c", "count": null, "limit": 20, "extra": [1],)"
                R"( "events": "__CHANNEL__:42"})");
  EXPECT_THAT(read_key<std::string>("auth_login", "email", body).value(), "a@b.c");
  EXPECT_EQ(read_key<std::optional<std::int64_t>>("system_set_badge_count", "count", body).value(),
            std::nullopt);
  EXPECT_EQ(read_key<std::optional<std::int64_t>>("system_set_badge_count", "absent", body).value(),
            std::nullopt);
  EXPECT_THAT(read_key<std::optional<std::uint32_t>>("chat_conversations", "limit", body).value(),
              Optional(20u));
  EXPECT_EQ(parse_channel_id("ws_connect", "events", body).value(), 42u);
  EXPECT_EQ(read_key<std::optional<std::string>>("c", "k", json_body("[]")).value(), std::nullopt);
}

// Raw JSON text.

struct StrictCase {
  const char* name;
  const char* text;
  const char* want;  // nullptr: parses
};

const StrictCase kStrictCases[] = {
    {"DuplicateAtTopLevel", R"({"a": 1, "a": 2})", "duplicate field `a`"},
    {"DuplicateDeepInsideArrays", R"({"a": {"b": [1, {"c": 1, "d": {}, "c": 2}]}})",
     "duplicate field `c`"},
    {"DuplicateAfterNestedObjectsClose", R"({"x": {"k": 1}, "y": [{"x": 2}], "x": 3})",
     "duplicate field `x`"},
    {"FirstDuplicateInDocumentOrder", R"({"b": {"z": 1, "z": 2}, "b": 3})", "duplicate field `z`"},
    {"SameKeyInSiblingObjects", R"([{"a": 1}, {"a": 2}])", nullptr},
    {"SameKeyAtEachDepth", R"({"a": {"a": {"a": 1}}})", nullptr},
    {"KeyOfClosedObjectReused", R"({"x": {"k": 1}, "k": 2})", nullptr},
    {"Truncated", R"({"a": )", "the JSON text ends too early"},
    {"BadLiteral", R"({"a": tru})", "invalid JSON at byte 10"},
    {"TrailingText", "{} x", "invalid JSON at byte 4"},
};

class StrictParseTest : public ::testing::TestWithParam<StrictCase> {};

TEST_P(StrictParseTest, RefusesRepeatedKeysWithinOneObject) {
  const StrictCase& c = GetParam();
  auto parsed = parse_json_strict(c.text);
  if (c.want == nullptr) {
    ASSERT_OK(parsed);
    EXPECT_EQ(*parsed, nlohmann::ordered_json::parse(c.text));
    return;
  }
  EXPECT_THAT(parsed, ErrorIs(os::ErrorKind::Invalid, c.want));
}

INSTANTIATE_TEST_SUITE_P(ArgsTest, StrictParseTest, ::testing::ValuesIn(kStrictCases),
                         case_name<StrictCase>);

TEST(ArgsTest, StrictParseKeepsTheKeysInTheOrderTheyCame) {
  ASSERT_OK_AND_ASSIGN(const nlohmann::ordered_json parsed,
                       parse_json_strict(R"({"b": {"d": 1, "c": [{"z": 2, "y": 3}]}, "a": 4})"));
  EXPECT_EQ(parsed.dump(), R"({"b":{"d":1,"c":[{"z":2,"y":3}]},"a":4})");
}

// An object of `count` keys "k<count>" down to "k1", each holding its own number, then `tail`.
std::string descending_keys(int count, std::string_view tail = "") {
  std::string text = "{";
  for (int i = count; i >= 1; --i) {
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    if (i > 1) text += ",";
  }
  return text + std::string(tail) + "}";
}

struct AsSentCase {
  const char* name;
  std::string text;
  std::string want;  // compact JSON text, or the failure's text
};

const AsSentCase kAsSentCases[] = {
    {"NestedKeysUnsorted", R"({"b": {"d": 1, "c": [{"z": 2, "y": {"x": 3, "w": 4}}]}, "a": 5})",
     R"({"b":{"d":1,"c":[{"z":2,"y":{"x":3,"w":4}}]},"a":5})"},
    {"RepeatKeepsTheFirstPlaceAndTheLastValue", R"({"b": 1, "a": 2, "b": 3, "b": [4]})",
     R"({"b":[4],"a":2})"},
    {"RepeatReplacesAnObjectWithAnObject", R"({"a": {"x": 1}, "b": 0, "a": {"y": [1, {"q": 2}]}})",
     R"({"a":{"y":[1,{"q":2}]},"b":0})"},
    {"SameKeyInSiblingAndNestedObjects", R"([{"a": 1}, {"a": {"a": 2}}])",
     R"([{"a":1},{"a":{"a":2}}])"},
    {"RepeatInAWideObject", descending_keys(40, R"(,"k39":"again")"),
     [] {
       auto want = nlohmann::ordered_json::parse(descending_keys(40));
       want["k39"] = "again";
       return want.dump();
     }()},
    {"RepeatOfAKeyAddedToAWideObject", descending_keys(40, R"(,"new":1,"k2":2,"new":"again")"),
     [] {
       auto want = nlohmann::ordered_json::parse(descending_keys(40));
       want["new"] = "again";
       return want.dump();
     }()},
    {"Scalar", " 42 ", "42"},
    {"Truncated", R"({"a": )", "the JSON text ends too early"},
    {"TrailingText", "{} x", "invalid JSON at byte 4"},
};

class AsSentParseTest : public ::testing::TestWithParam<AsSentCase> {};

TEST_P(AsSentParseTest, KeepsTheOrderInWhichKeysCame) {
  const AsSentCase& c = GetParam();
  auto parsed = parse_json_as_sent(c.text);
  EXPECT_EQ(parsed.has_value() ? parsed->dump() : parsed.error().text, c.want);
}

INSTANTIATE_TEST_SUITE_P(ArgsTest, AsSentParseTest, ::testing::ValuesIn(kAsSentCases),
                         case_name<AsSentCase>);

TEST(ArgsTest, ReadJsonTextReportsDuplicateFieldsThenReadsTheRecord) {
  EXPECT_THAT(
      read_json_text<LoginData>(
          R"({"accessToken": "a", "refreshToken": "r", "expiresIn": 1, "accessToken": "b"})"),
      ErrorIs(os::ErrorKind::Invalid, "duplicate field `accessToken`"));
  ASSERT_OK_AND_ASSIGN(
      const LoginData login,
      read_json_text<LoginData>(R"({"accessToken": "a", "refreshToken": "r", "expiresIn": 1})"));
  EXPECT_EQ(login.access_token, "a");
}

// The record read, summed up, or the failure's text.
std::string read_keeping_later(const char* text) {
  auto read = read_json_text<Manifest>(text, RepeatedKeys::KeepLater);
  if (!read.has_value()) return read.error().text;
  std::string out = "version " + std::to_string(read->version);
  for (const Entry& entry : read->entries) out += " entry " + entry.name;
  for (const auto& [slug, entry] : read->by_slug) out += " " + slug + "=" + entry.name;
  return out;
}

TEST(ArgsTest, ReadJsonTextKeepingLaterMembersReplacesMapKeysButRefusesRepeatedFields) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"MapKeyRepeated",
       R"({"version": 1, "entries": [], "bySlug": {"s": {"name": "old"}, "t": {"name": "t"},
           "s": {"name": "new"}}})",
       "version 1 s=new t=t"},
      {"MapKeyRepeatedWithABrokenEarlierValue",
       R"({"version": 1, "entries": [], "bySlug": {"s": {"name": 5}, "s": {"name": "new"}}})",
       "invalid type: integer `5`, expected a string"},
      {"IgnoredKeyRepeated", R"({"x": 1, "version": 2, "entries": [], "x": [2]})", "version 2"},
      {"FieldRepeated", R"({"version": 1, "entries": [], "version": 2})",
       "duplicate field `version`"},
      {"FieldRepeatedInANestedRecord",
       R"({"version": 1, "entries": [{"name": "a", "mode": "fast", "name": "b"}]})",
       "duplicate field `name`"},
      {"FieldRepeatedInARecordOfAMap",
       R"({"version": 1, "entries": [], "bySlug": {"s": {"name": "a", "name": "b"}}})",
       "duplicate field `name`"},
      {"RecordAsArray", R"([3, [{"name": "a"}], {"s": {"name": "b"}, "s": {"name": "c"}}])",
       "version 3 entry a s=c"},
      {"Truncated", R"({"version": 1, )", "the JSON text ends too early"},
      {"TrailingText", R"({"version": 1, "entries": []} x)", "invalid JSON at byte 31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_keeping_later(c.text), c.want);
  }
  EXPECT_THAT(read_json_text<ReadRangeArgs>(R"({"path": "p", "startLine": 1, "start_line": 2})",
                                            RepeatedKeys::KeepLater),
              ErrorIs(os::ErrorKind::Invalid, "duplicate field `start_line`"));
  // Without the option every repeated key is refused.
  EXPECT_THAT(read_json_text<Manifest>(
                  R"({"version": 1, "entries": [], "bySlug": {"s": {"name": "a"}, "s": {}}})"),
              ErrorIs(os::ErrorKind::Invalid, "duplicate field `s`"));
}

}  // namespace
}  // namespace kestrovale::app::args
