#include "shell/plugins/log_plugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "shell/log_facade.h"
#include "shell/plugin_calls.h"
#include "support/expected_support.h"
#include "support/temp_dir.h"

namespace kestrovale::shell {
namespace {

namespace fs = std::filesystem;
using ::kestrovale::testing::ErrorIs;
using ::kestrovale::testing::TempDir;
using ::testing::ElementsAre;

// "[2025-01-31][14:03:07][app][INFO] hello\n" is 40 bytes.
constexpr std::string_view kHelloLine = "[2025-01-31][14:03:07][app][INFO] hello\n";

AppContext make_context() {
  AppContext context;
  context.config.product_name = "Kestrovale Desktop";
  context.config.identifier = "com.kestrovale.desktop";
  return context;
}

const AppContext kContext = make_context();

os::SystemTime at_2025_01_31_14_03_07() {
  using namespace std::chrono;
  return sys_days{year{2025} / January / 31} + hours{14} + minutes{3} + seconds{7} +
         milliseconds{999};
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

class LogPluginTest : public ::testing::Test {
 protected:
  void TearDown() override { log::reset_logger_for_testing(); }

  LogPluginOptions options(fs::path folder) {
    LogPluginOptions o;
    o.folder = std::move(folder);
    o.stdout_writer = [this](std::string_view line) { stdout_lines_.emplace_back(line); };
    o.clock = [] { return at_2025_01_31_14_03_07(); };
    return o;
  }

  fs::path logs() const { return temp_.path() / "logs"; }
  fs::path log_file() const { return logs() / "Kestrovale Desktop.log"; }

  TempDir temp_;
  std::vector<std::string> stdout_lines_;
};

TEST_F(LogPluginTest, WritesEachRecordToStdoutAndFileWithLevelInCapitals) {
  auto plugin = make_log_plugin(options(logs()));
  EXPECT_EQ(plugin->name(), "log");
  ASSERT_OK(plugin->initialize(kContext));

  log::record(log::Level::Info, "app", "hello");
  log::record(log::Level::Error, "webview", "x");
  log::record(log::Level::Warn, "a::b", "y");
  log::record(log::Level::Debug, "c", "z");
  log::record(log::Level::Trace, "d", "");

  EXPECT_THAT(stdout_lines_, ElementsAre("[2025-01-31][14:03:07][app][INFO] hello\n",
                                         "[2025-01-31][14:03:07][webview][ERROR] x\n",
                                         "[2025-01-31][14:03:07][a::b][WARN] y\n",
                                         "[2025-01-31][14:03:07][c][DEBUG] z\n",
                                         "[2025-01-31][14:03:07][d][TRACE] \n"));
  EXPECT_EQ(read_file(log_file()),
            "[2025-01-31][14:03:07][app][INFO] hello\n"
            "[2025-01-31][14:03:07][webview][ERROR] x\n"
            "[2025-01-31][14:03:07][a::b][WARN] y\n"
            "[2025-01-31][14:03:07][c][DEBUG] z\n"
            "[2025-01-31][14:03:07][d][TRACE] \n");
}

TEST_F(LogPluginTest, DefaultFolderIsLogsInTheAppDataFolder) {
  const std::string data_home = temp_.path().string();
  LogPluginOptions o = options({});
  o.folder_env.getenv = [&data_home](const char* name) {
    return std::string_view(name) == "XDG_DATA_HOME" ? data_home.c_str() : nullptr;
  };
  ASSERT_OK(make_log_plugin(std::move(o))->initialize(kContext));

  log::record(log::Level::Info, "app", "hello");

  EXPECT_EQ(read_file(temp_.path() / "com.kestrovale.desktop" / "logs" / "Kestrovale Desktop.log"),
            kHelloLine);
}

struct ExistingFileCase {
  const char* name;
  std::size_t existing_bytes;
  std::size_t size_after_start;
  bool keeps_old_lines;  // after one more 40-byte line
};

void PrintTo(const ExistingFileCase& c, std::ostream* out) { *out << c.name; }

class LogPluginFileSizeTest : public LogPluginTest,
                              public ::testing::WithParamInterface<ExistingFileCase> {};

TEST_P(LogPluginFileSizeTest, KeepsTheFileAtMostAtTheLimit) {
  const ExistingFileCase& c = GetParam();
  fs::create_directories(logs());
  const std::string old(c.existing_bytes, 'o');
  write_file(log_file(), old);

  ASSERT_OK(make_log_plugin(options(logs()))->initialize(kContext));
  EXPECT_EQ(fs::file_size(log_file()), c.size_after_start);

  log::record(log::Level::Info, "app", "hello");
  EXPECT_EQ(read_file(log_file()),
            c.keeps_old_lines ? old + std::string(kHelloLine) : std::string(kHelloLine));
}

const ExistingFileCase kExistingFileCases[] = {
    {"SmallFileIsAppendedTo", 100, 100, true},
    {"LineReachingLimitExactlyIsAppended", 39'960, 39'960, true},
    {"LinePassingLimitStartsNewFile", 39'961, 39'961, false},
    {"NearlyFullFileIsReplacedByTheLine", 39'990, 39'990, false},
    {"FullFileIsEmptiedAtStart", 40'000, 0, false},
    {"OversizedFileIsEmptiedAtStart", 50'000, 0, false},
};

INSTANTIATE_TEST_SUITE_P(LogPlugin, LogPluginFileSizeTest, ::testing::ValuesIn(kExistingFileCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(LogPluginTest, CountsItsOwnWritesTowardsTheLimit) {
  ASSERT_OK(make_log_plugin(options(logs()))->initialize(kContext));

  for (int i = 0; i < 1000; ++i) log::record(log::Level::Info, "app", "hello");
  EXPECT_EQ(fs::file_size(log_file()), 40'000u);

  log::record(log::Level::Info, "app", "hello");
  EXPECT_EQ(read_file(log_file()), kHelloLine);
}

TEST_F(LogPluginTest, FailsWhenFolderOrFileCannotBeCreated) {
  write_file(temp_.path() / "plain-file", "x");
  fs::create_directories(log_file());  // a folder where the file should be

  const struct {
    const char* name;
    fs::path folder;
    std::string_view text;
  } cases[] = {
      {"folder under a regular file", temp_.path() / "plain-file" / "logs",
       "Not a directory (os error 20)"},
      {"file name taken by a folder", logs(), "Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(make_log_plugin(options(c.folder))->initialize(kContext),
                ErrorIs(os::ErrorKind::Io, c.text));
  }
  // Neither failed plug-in became the logger.
  EXPECT_OK(make_log_plugin(options(temp_.path() / "other"))->initialize(kContext));
}

TEST_F(LogPluginTest, SecondPluginCannotInitialiseWhileALoggerIsSet) {
  ASSERT_OK(make_log_plugin(options(logs()))->initialize(kContext));

  EXPECT_THAT(
      make_log_plugin(options(temp_.path() / "second"))->initialize(kContext),
      ErrorIs(os::ErrorKind::Internal,
              "attempted to set a logger after the logging system was already initialized"));

  log::record(log::Level::Info, "app", "hello");
  EXPECT_EQ(read_file(log_file()), kHelloLine);
  EXPECT_EQ(read_file(temp_.path() / "second" / "Kestrovale Desktop.log"), "");
}

TEST_F(LogPluginTest, APagesRecordIsWrittenUnderTheWebviewTarget) {
  auto plugin = make_log_plugin(options(logs()));
  ASSERT_OK(plugin->initialize(kContext));
  CommandDispatcher dispatcher;
  dispatcher.set_authority(testing::program_grants());
  plugin->register_commands(dispatcher);

  using testing::call;
  EXPECT_EQ(call(dispatcher, "plugin:log|log", {{"level", 4}, {"message", "slow"}}),
            testing::ok(nullptr));
  EXPECT_EQ(call(dispatcher, "plugin:log|log",
                 {{"level", 1}, {"message", "m"}, {"location", "app.js:3"}}),
            testing::ok(nullptr));
  EXPECT_THAT(stdout_lines_, ElementsAre("[2025-01-31][14:03:07][webview][WARN] slow\n",
                                         "[2025-01-31][14:03:07][webview:app.js:3][TRACE] m\n"));
  EXPECT_EQ(call(dispatcher, "plugin:log|log", {{"level", 6}, {"message", "m"}}),
            testing::error("invalid args `level` for command `log`: invalid value: integer `6`, "
                           "expected a level from 1 to 5"));
}

}  // namespace
}  // namespace kestrovale::shell
