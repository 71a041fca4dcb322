/*
 * Events pass through a log subscriber, and the tests check which ones are written and the exact
 * JSON line each gives. An event's level and target are judged by a filter built from text, then
 * time, level, fields and target are put into one line for the writer function. Most tests own a
 * subscriber and collect its lines in memory. The last group installs one for the whole process,
 * which must be undone after each test because that state is shared. Filter text has two
 * entrances: parsing reports malformed text as an error, while the reading of an environment value
 * falls back to a default.
 */
#include "shell/trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_support.h"

namespace kestrovale::shell::trace {
namespace {

using ::kestrovale::testing::ErrorIs;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// This target lies below "kestrovale_desktop", so directives for that prefix apply to it as well
// as directives for the full name.
constexpr std::string_view kWsTarget = "kestrovale_desktop::ws_client";

// The microseconds use all six digits, so a clock value cut to milliseconds would show in the
// formatted line.
os::SystemTime at_2025_01_31_14_03_07_250113() {
  using namespace std::chrono;
  return sys_days{year{2025} / January / 31} + hours{14} + minutes{3} + seconds{7} +
         microseconds{250113};
}

// A subscriber whose lines are collected, one string per writer call.
struct Capture {
  std::vector<std::string> lines;

  // The writer keeps a pointer to this object, so a Capture has to stay in place for as long as
  // its subscriber may write.
  Subscriber::Writer writer() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
  // Without a clock the subscriber takes the time itself, and tests can then check just the shape
  // of the timestamp.
  Subscriber subscriber(Filter filter, Subscriber::Clock clock = {}) {
    return Subscriber(std::move(filter), writer(), std::move(clock));
  }
};

// The ordered JSON type keeps keys as they stood in the text, so the order of the output can be
// checked.
std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(TraceTest, DefaultFilterWritesWarnEventAsOneJsonObjectLine) {
  Capture capture;
  // A null value stands for an unset variable and selects the default filter.
  auto subscriber = capture.subscriber(Filter::from_env_value(nullptr));

  subscriber.event(Level::Warn, kWsTarget, "ws connect failed", {{"error", "boom"}});

  ASSERT_EQ(capture.lines.size(), 1u);
  const std::string& line = capture.lines[0];
  ASSERT_TRUE(line.ends_with("\n"));
  // The first newline is also the last character, so the event takes exactly one line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  // With exceptions turned off, malformed text gives a discarded value, which the next check
  // reports together with the line.
  const auto object = nlohmann::ordered_json::parse(line, nullptr, false);
  ASSERT_FALSE(object.is_discarded()) << line;
  EXPECT_THAT(keys_of(object), ElementsAre("timestamp", "level", "fields", "target"));
  EXPECT_THAT(object["timestamp"].get<std::string>(),
              MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{6}Z"));
  EXPECT_EQ(object["level"], "WARN");
  // The message is stored as the first field, ahead of those the caller passed.
  EXPECT_THAT(keys_of(object["fields"]), ElementsAre("message", "error"));
  EXPECT_EQ(object["fields"]["message"], "ws connect failed");
  EXPECT_EQ(object["fields"]["error"], "boom");
  EXPECT_EQ(object["target"], "kestrovale_desktop::ws_client");
}

TEST(TraceTest, FixedClockGivesExactLineWithEveryFieldKind) {
  Capture capture;
  auto subscriber = capture.subscriber(Filter::from_env_value(nullptr),
                                       [] { return at_2025_01_31_14_03_07_250113(); });

  // The quotes and the newline must be escaped for the event to stay on one line. The size is the
  // largest 64-bit unsigned value, which would change if it went through a signed or
  // floating-point type.
  subscriber.event(Level::Error, kWsTarget, "hello serialize failed",
                   {{"error", std::string("bad \"key\"\n")},
                    {"count", -3},
                    {"size", std::uint64_t{18446744073709551615u}},
                    {"ratio", 0.5},
                    {"ok", true}});

  EXPECT_THAT(capture.lines,
              ElementsAre(R"({"timestamp":"2025-01-31T14:03:07.250113Z","level":"ERROR",)"
                          R"("fields":{"message":"hello serialize failed",)"
                          R"("error":"bad \"key\"\n","count":-3,"size":18446744073709551615,)"
                          R"("ratio":0.5,"ok":true},"target":"kestrovale_desktop::ws_client"})"
                          "\n"));
}

// One row of the filter table. The name becomes part of the test's name, so it has to be unique
// and made of letters, digits or underscores.
struct FilterCase {
  const char* name;
  const char* env_value;  // nullptr: variable unset
  Level level;
  std::string_view target;
  bool written;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.name; }

class TraceFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TraceFilterTest, WritesOnlyEventsTheFilterLetsPass) {
  const FilterCase& c = GetParam();
  Capture capture;
  auto subscriber = capture.subscriber(Filter::from_env_value(c.env_value));

  subscriber.event(c.level, c.target, "event");

  EXPECT_EQ(capture.lines.size(), c.written ? 1u : 0u);
}

constexpr std::string_view kOwnSystem = "kestrovale_desktop::commands::system";
constexpr std::string_view kMobile = "mobile_preview";
constexpr const char* kWsOffRestInfo = "kestrovale_desktop::ws_client=off,info";

// Unset, own targets pass down to DEBUG and others down to INFO. The longest matching target
// prefix decides: with "kestrovale_desktop::ws_client=off,info" even an ERROR of ws_client is
// dropped, while its sibling module falls to the bare "info". Of two bare levels the last counts,
// so "error,debug" passes DEBUG. Digits are levels too: in "mobile_preview=5,0" the 5 lets TRACE
// through for that target and the 0 turns the rest off.
const FilterCase kFilterCases[] = {
    {"UnsetOwnDebugPasses", nullptr, Level::Debug, kWsTarget, true},
    {"UnsetOwnTraceDropped", nullptr, Level::Trace, kWsTarget, false},
    {"UnsetMobileJudgedByGeneralInfo", nullptr, Level::Info, kMobile, true},
    {"UnsetMobileDebugDropped", nullptr, Level::Debug, kMobile, false},
    {"WarnDropsInfo", "warn", Level::Info, kWsTarget, false},
    {"WarnPassesWarn", "warn", Level::Warn, kWsTarget, true},
    {"UpperCaseLevel", "WARN", Level::Info, kWsTarget, false},
    {"WsOffDropsWsError", kWsOffRestInfo, Level::Error, kWsTarget, false},
    {"WsOffPassesOtherOwnInfo", kWsOffRestInfo, Level::Info, kOwnSystem, true},
    {"WsOffDropsOtherOwnDebug", kWsOffRestInfo, Level::Debug, kOwnSystem, false},
    {"OwnTraceOnlyPassesOwnTrace", "kestrovale_desktop=trace", Level::Trace, kWsTarget, true},
    {"OwnTraceOnlyDropsOtherError", "kestrovale_desktop=trace", Level::Error, kMobile, false},
    {"MostSpecificWins", "kestrovale_desktop=error,kestrovale_desktop::ws_client=debug",
     Level::Debug, kWsTarget, true},
    {"LessSpecificStillApplies", "kestrovale_desktop=error,kestrovale_desktop::ws_client=debug",
     Level::Warn, kOwnSystem, false},
    {"LastLevelOnlyWins", "error,debug", Level::Debug, kMobile, true},
    {"NumericTwoIsWarn", "2", Level::Warn, kMobile, true},
    {"NumericTwoDropsInfo", "2", Level::Info, kMobile, false},
    {"NumericFiveIsTrace", "mobile_preview=5,0", Level::Trace, kMobile, true},
    {"NumericZeroIsOff", "mobile_preview=5,0", Level::Error, kOwnSystem, false},
    {"EmptyPiecesIgnored", ",,warn,,", Level::Info, kMobile, false},
    // Fallbacks to the default filter: own DEBUG passes, which no level-only "info" allows.
    {"BadLevelFallsBack", "bogus=@@", Level::Debug, kWsTarget, true},
    {"BareWordFallsBack", "bogus", Level::Debug, kWsTarget, true},
    {"OneBadDirectiveFallsBack", "trace,bogus", Level::Trace, kMobile, false},
    {"LevelSixFallsBack", "6", Level::Debug, kWsTarget, true},
    {"EmptyFallsBack", "", Level::Debug, kWsTarget, true},
    {"OnlyCommasFallBack", ",,", Level::Info, kMobile, true},
    {"NonUtf8FallsBack", "trace\xff", Level::Debug, kWsTarget, true},
    {"NonUtf8FallbackDropsMobileDebug", "trace\xff", Level::Debug, kMobile, false},
};

INSTANTIATE_TEST_SUITE_P(Trace, TraceFilterTest, ::testing::ValuesIn(kFilterCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Strict parsing quotes the one directive that is wrong, not the whole text: "info,bogus" names
// just "bogus". The environment reader answers such text with the default filter.
TEST(TraceFilterParseTest, RejectsMalformedDirectivesNamingThem) {
  const struct {
    std::string_view spec;
    std::string_view text;
  } cases[] = {
      {"info,bogus", "invalid log filter directive \"bogus\""},
      {"bogus=@@", "invalid log filter directive \"bogus=@@\""},
      {"=info", "invalid log filter directive \"=info\""},
      {"app=", "invalid log filter directive \"app=\""},
      {"app[span]=info", "invalid log filter directive \"app[span]=info\""},
      {"10", "invalid log filter directive \"10\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    EXPECT_THAT(Filter::parse(c.spec), ErrorIs(os::ErrorKind::Invalid, c.text));
  }
}

// Parsed directly, empty text means no directives, so even ERROR is dropped. The same text as an
// environment value selects the default filter.
TEST(TraceFilterParseTest, EmptySpecLetsNothingPass) {
  ASSERT_OK_AND_ASSIGN(const Filter filter, Filter::parse(""));
  EXPECT_FALSE(filter.enabled(Level::Error, "kestrovale_desktop"));
}

TEST(TraceTest, ConcurrentEventsNeverInterleaveWithinALine) {
  constexpr int kThreads = 8;
  constexpr int kEventsPerThread = 200;
  std::string buffer;  // the writer runs under the subscriber's lock
  // "trace" lets everything through, so the number of lines can be compared with the number of
  // events.
  Subscriber subscriber(Filter::from_env_value("trace"),
                        [&buffer](std::string_view line) { buffer.append(line); });

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes it. The subscriber is shared
    // by reference, which holds since the threads are joined before it goes out of scope.
    threads.emplace_back([&subscriber, t] {
      // Each thread pads with its own letter, from 'a' for 0 to 'h' for 7, so text from another
      // thread inside a line would be noticed.
      const std::string padding(300, static_cast<char>('a' + t));
      for (int i = 0; i < kEventsPerThread; ++i) {
        subscriber.event(Level::Info, kWsTarget, "ws connected", {{"thread", t}, {"pad", padding}});
      }
    });
  }
  // The buffer is read without the subscriber's lock below, so the writers must have finished
  // first.
  for (auto& thread : threads) thread.join();

  int lines = 0;
  // Cuts the buffer at its newlines. Text left after the last newline would find no end and fail
  // the test.
  for (std::size_t start = 0; start < buffer.size(); ++lines) {
    const std::size_t end = buffer.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const auto object =
        nlohmann::ordered_json::parse(buffer.substr(start, end - start), nullptr, false);
    ASSERT_FALSE(object.is_discarded()) << "line " << lines;
    const int t = object["fields"]["thread"].get<int>();
    // A line can be valid JSON and still be mixed, so the padding is compared with the letter of
    // the thread it names.
    EXPECT_EQ(object["fields"]["pad"], std::string(300, static_cast<char>('a' + t)));
    start = end + 1;
  }
  // 8 threads with 200 events make 1600 lines; fewer would mean lost events.
  EXPECT_EQ(lines, kThreads * kEventsPerThread);
}

class TraceGlobalTest : public ::testing::Test {
 protected:
  // The installed subscriber would otherwise stay for the next test and make its install fail. Its
  // writer points to a Capture local to the test body, so nothing may be logged between the end of
  // the body and this reset.
  void TearDown() override { reset_global_for_testing(); }
};

TEST_F(TraceGlobalTest, SecondInstallFailsAndKeepsTheFirst) {
  // Logging before an install is allowed: the event is dropped, and even ERROR counts as disabled.
  warn(kWsTarget, "dropped: nothing installed");
  EXPECT_FALSE(enabled(Level::Error, kWsTarget));

  Capture first;
  Capture second;
  EXPECT_OK(
      install_global(std::make_shared<Subscriber>(Filter::from_env_value("warn"), first.writer())));
  // The second subscriber's default filter would also pass the INFO event below, so a replacement
  // would show both in its own lines and in the count of the first.
  EXPECT_THAT(
      install_global(
          std::make_shared<Subscriber>(Filter::from_env_value(nullptr), second.writer())),
      ErrorIs(os::ErrorKind::Internal, "a global default trace dispatcher has already been set"));

  info(kWsTarget, "ws connected");
  warn(kWsTarget, "ws connect failed", {{"error", "boom"}});
  error(kWsTarget, "hello serialize failed", {{"error", "x"}});

  // Three events were sent, and the first subscriber's "warn" filter dropped the INFO one.
  ASSERT_EQ(first.lines.size(), 2u);
  EXPECT_THAT(first.lines[0], ::testing::HasSubstr(R"("message":"ws connect failed")"));
  EXPECT_THAT(first.lines[1], ::testing::HasSubstr(R"("level":"ERROR")"));
  EXPECT_TRUE(second.lines.empty());
}

TEST_F(TraceGlobalTest, TaskFailureWritesTheThrownTextAndNothingForANormalEnd) {
  Capture capture;
  ASSERT_OK(install_global(
      std::make_shared<Subscriber>(Filter::from_env_value("warn"), capture.writer())));

  // A null exception pointer means that the task ended normally, so nothing is written.
  task_failure(kWsTarget, "ws client task failed", nullptr);
  task_failure(kWsTarget, "ws client task failed",
               std::make_exception_ptr(std::runtime_error("socket gone")));
  // An int is not derived from std::exception and has no text to give, so a fixed wording takes
  // its place.
  task_failure(kWsTarget, "ws client task failed", std::make_exception_ptr(42));

  ASSERT_EQ(capture.lines.size(), 2u);
  EXPECT_THAT(capture.lines[0], ::testing::HasSubstr(R"("error":"socket gone")"));
  EXPECT_THAT(capture.lines[1], ::testing::HasSubstr(R"("error":"unknown exception")"));
}

}  // namespace
}  // namespace kestrovale::shell::trace
