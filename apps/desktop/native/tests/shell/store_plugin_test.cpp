/*
 * Store commands run through a real dispatcher with the program's grants, as the window "main",
 * and the tests compare the JSON answers and the files on disk. The fixture puts the plug-in over
 * a temporary folder, and its helpers send a command and block until the answer is there. A page
 * first loads a path and gets a resource id, which the later commands carry as `rid`. Stores are
 * loaded with automatic saving off, so changes stay in memory until `save`.
 */
#include "shell/plugins/store_plugin.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "shell/plugin_calls.h"
#include "shell/plugins/plugin_args.h"
#include "support/expected_support.h"
#include "support/temp_dir.h"

namespace kestrovale::shell {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::call;
using testing::error;
using testing::ok;

// Binary mode compares the exact bytes. A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StorePluginTest : public ::testing::Test {
 protected:
  // The grants and the commands must both be in the dispatcher before a test calls it. A fatal
  // failure in SetUp makes GoogleTest skip the test body.
  void SetUp() override {
    plugin_ = make_store_plugin({.folder = temp_.path()});
    ASSERT_OK(plugin_->initialize(AppContext{}));
    dispatcher_.set_authority(testing::program_grants());
    plugin_->register_commands(dispatcher_);
  }

  // Braced arguments turn into a JSON object when each element is a pair that starts with a
  // string, so {{"rid", rid}} is an object and not an array.
  testing::Answer store(std::string command, json args) {
    return call(dispatcher_, "plugin:store|" + command, std::move(args));
  }
  // Answers the resource id. A refused load marks the test as failed, and the error text is
  // returned in place of an id.
  json load(std::string path) {
    auto answer = store("load", {{"path", std::move(path)}, {"options", {{"autoSave", false}}}});
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value;
  }

  // Members are destroyed in reverse order, so the folder outlasts the plug-in and the dispatcher.
  testing::TempDir temp_;
  std::unique_ptr<Plugin> plugin_;
  CommandDispatcher dispatcher_;
};

TEST_F(StorePluginTest, StorePathsStayInsideTheDataFolder) {
  const fs::path root = "/data";
  EXPECT_EQ(*store_file_path(root, "prefs.json"), "/data/prefs.json");
  EXPECT_EQ(*store_file_path(root, "./sub/a.json"), "/data/sub/a.json");
  // "a/../b.json" would end up inside the folder but is still refused, since `..` is not accepted
  // anywhere in the path. "." is refused because it names the folder itself.
  for (const char* bad : {"", "/etc/passwd", "../x.json", "sub/../../x.json", "a/../b.json", "."}) {
    SCOPED_TRACE(bad);
    EXPECT_THAT(store_file_path(root, bad),
                testing::ErrorIs(os::ErrorKind::Invalid,
                                 fmt::format("store path `{}` must be a relative path inside the "
                                             "app data folder, without `..`",
                                             bad)));
  }
}

TEST_F(StorePluginTest, LoadsOfOneFileShareOneStoreAndSaveWritesAllKeysPrettyInThePagesOrder) {
  const json rid = load("prefs.json");
  // The leading "./" is normalized away, so both spellings reach the same store and id.
  EXPECT_EQ(load("./prefs.json"), rid);
  EXPECT_NE(load("updates.json"), rid);
  EXPECT_EQ(store("get_store", {{"path", "prefs.json"}}), ok(rid));
  // Asking for a store that was not loaded gives null, not an error, and does not open it.
  EXPECT_EQ(store("get_store", {{"path", "other.json"}}), ok(nullptr));

  EXPECT_EQ(
      store("set", {{"rid", rid}, {"key", "ui"}, {"value", {{"width", 240}, {"collapsed", true}}}}),
      ok(nullptr));
  EXPECT_EQ(store("set", {{"rid", rid}, {"key", "deviceId"}, {"value", "d-1"}}), ok(nullptr));
  EXPECT_EQ(store("save", {{"rid", rid}}), ok(nullptr));
  // Keys stand in the order they were set, not sorted: "ui" before "deviceId" and "width" before
  // "collapsed". The indent is two spaces and no newline ends the file.
  EXPECT_EQ(read_text(temp_.path() / "prefs.json"),
            "{\n  \"ui\": {\n    \"width\": 240,\n    \"collapsed\": true\n  },\n"
            "  \"deviceId\": \"d-1\"\n}");
  EXPECT_FALSE(fs::exists(temp_.path() / "updates.json"));  // never saved

  // The answer is a pair of value and presence, which tells a stored null, [null, true], from an
  // absent key, [null, false].
  EXPECT_EQ(store("get", {{"rid", rid}, {"key", "deviceId"}}), ok(json::array({"d-1", true})));
  EXPECT_EQ(store("get", {{"rid", rid}, {"key", "missing"}}), ok(json::array({nullptr, false})));
  EXPECT_EQ(store("load", {{"path", "../x.json"}}),
            error("store path `../x.json` must be a relative path inside the app data folder, "
                  "without `..`"));
}

TEST_F(StorePluginTest, ReadsAnExistingFileAndAnswersEveryReadingCommand) {
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded. "b" comes before "a" to show that reading keeps the file's order too.
  std::ofstream(temp_.path() / "prefs.json") << R"({"b": null, "a": 1})";
  const json rid = load("prefs.json");
  const json r = {{"rid", rid}};
  EXPECT_EQ(store("get", {{"rid", rid}, {"key", "b"}}), ok(json::array({nullptr, true})));
  EXPECT_EQ(store("has", {{"rid", rid}, {"key", "a"}}), ok(true));
  EXPECT_EQ(store("keys", r), ok(json::array({"b", "a"})));
  EXPECT_EQ(store("values", r), ok(json::array({nullptr, 1})));
  EXPECT_EQ(store("entries", r),
            ok(json::array({json::array({"b", nullptr}), json::array({"a", 1})})));
  EXPECT_EQ(store("length", r), ok(2));
  EXPECT_EQ(store("delete", {{"rid", rid}, {"key", "a"}}), ok(true));
  // `delete` tells whether the key was there, so repeating it is no error but answers false.
  EXPECT_EQ(store("delete", {{"rid", rid}, {"key", "a"}}), ok(false));
  EXPECT_EQ(store("reload", r), ok(nullptr));  // the file still holds "a"
  EXPECT_EQ(store("has", {{"rid", rid}, {"key", "a"}}), ok(true));
  EXPECT_EQ(store("clear", r), ok(nullptr));
  EXPECT_EQ(store("length", r), ok(0));
}

TEST_F(StorePluginTest, RefusesDamagedFilesUnknownIdsAndMissingArguments) {
  std::ofstream(temp_.path() / "bad.json") << "[1, 2";
  EXPECT_EQ(
      store("load", {{"path", "bad.json"}}),
      error("store file " + (temp_.path() / "bad.json").string() + " does not hold a JSON object"));
  // A file that cannot be read as an object is left as it was, not replaced by an empty store.
  EXPECT_EQ(read_text(temp_.path() / "bad.json"), "[1, 2");
  EXPECT_EQ(store("get", {{"rid", 99}, {"key", "a"}}), error("resource id 99 is invalid"));
  // No such file exists yet; loading it still succeeds and gives a store.
  const json rid = load("prefs.json");
  EXPECT_EQ(store("set", {{"rid", rid}, {"value", 1}}),
            error("invalid args `key` for command `set`: command set missing required key key"));
  // A number inside a string is not converted: the id has to be a JSON number.
  EXPECT_EQ(
      store("get", {{"rid", "1"}, {"key", "a"}}),
      error("invalid args `rid` for command `get`: invalid type: string \"1\", expected u64"));
  // Values are named as the command argument reader names them.
  EXPECT_EQ(store("get", {{"rid", 1e20}, {"key", "a"}}),
            error("invalid args `rid` for command `get`: invalid type: floating point `1e20`, "
                  "expected u64"));
  EXPECT_EQ(store("get", {{"rid", "a\x01\xc3\xa9"}, {"key", "a"}}),
            error("invalid args `rid` for command `get`: invalid type: string \"a\\u{1}\xc3\xa9\", "
                  "expected u64"));
}

}  // namespace
}  // namespace kestrovale::shell
